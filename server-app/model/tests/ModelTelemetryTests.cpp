/*
 * Checks the web port field, the metadata given to probes and the handling of traffic figures, all
 * on models whose servers are not running. A test changes the model through its setters and reads
 * back its properties, the stored settings or the answer of metadataProvider(). Some metadata,
 * such as the HTTPS port and the server name, follows only after the start-up check or a refresh,
 * so the order of these calls matters.
 */
#include "server-app/model/testing/ModelFixture.h"

namespace orvant {
namespace {

class ModelPortsTest : public ModelFixture {};

TEST_F(ModelPortsTest, TheHttpsPortIsValidatedAndStored) {
    auto& model = makeModel(AppEditionConfig::ru());
    struct Case {
        const char* text;
        bool canApply;
    };
    // Ports from 1024 to 65535 are allowed, so 1023 and 65536 lie just outside. "8443a" shows that
    // the whole text has to be a number.
    for (auto [text, canApply] : {Case{"1023", false}, Case{"1024", true}, Case{"65536", false},
                                  Case{"8443a", false}, Case{"", false}}) {
        model.setHttpsPortString(QString::fromLatin1(text));
        EXPECT_EQ(model.canApplyPorts(), canApply) << text;
        if (!canApply) {
            // Called although the model says it cannot apply: the method checks the text itself
            // and answers with the allowed range.
            model.applyWebPorts();
            EXPECT_EQ(model.toastMessage().toStdString(), "Порт должен быть от 1024 до 65535") << text;
        }
    }
    auto before = model.webHttpsPort();
    // If 8443 were already in use, the change below would prove nothing.
    EXPECT_NE(before, 8443);
    // A leading plus is accepted and does not survive: the port, the URL and the stored value are
    // all plain 8443.
    model.setHttpsPortString(QStringLiteral("+8443"));
    EXPECT_TRUE(model.canApplyPorts());
    model.applyWebPorts();
    EXPECT_EQ(model.webHttpsPort(), 8443);
    EXPECT_FALSE(model.canApplyPorts()); // the port in use
    EXPECT_EQ(model.toastMessage().toStdString(), "Порт сохранен: HTTPS 8443");
    EXPECT_TRUE(model.webAccessHttpsURL().endsWith(QStringLiteral(":8443")));
    EXPECT_EQ(settings->value<std::int64_t>("orvant.server.ru.httpsPort"), 8443);
    EXPECT_EQ(model.metadataProvider()().httpsPort, std::nullopt); // no identity checked yet
}

TEST_F(ModelPortsTest, TheProbeMetadataTellsTheTruth) {
    host.interfaces = {NetworkInterfaceInfo{"eth0", "Ethernet (eth0)", "192.168.1.2", true},
                       NetworkInterfaceInfo{"eth1", "Ethernet (eth1)", "10.0.0.5", false}};
    auto& model = makeModel();
    settle();
    model.selectInterface(1);
    auto metadata = model.metadataProvider()();
    EXPECT_EQ(metadata.service, "OrvantServer");
    EXPECT_EQ(metadata.serverName, "studio (Global)");
    EXPECT_EQ(metadata.localIPs, (std::vector<std::string>{"10.0.0.5", "192.168.1.2"}));
    EXPECT_FALSE(metadata.vncAvailable);
    EXPECT_EQ(metadata.vncPort, std::nullopt);
    EXPECT_EQ(metadata.version, ServerAppModel::appVersion().toStdString());
    EXPECT_NE(metadata.version, "");
    EXPECT_EQ(metadata.status, "stopped");
    EXPECT_EQ(metadata.deviceID, "123 456 789");
    EXPECT_EQ(metadata.tcpPort, AppEditionConfig::global().defaultControlPort());
    EXPECT_EQ(metadata.httpsPort, model.webHttpsPort()); // the start-up check found the identity
    EXPECT_TRUE(metadata.bonjourHost.ends_with(".local"));
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(metadata.serverUUID.size(), 36u);

    // A new name reaches the metadata at the next refresh, not at once.
    model.setServiceName(QStringLiteral("Desk"));
    EXPECT_EQ(model.metadataProvider()().serverName, "studio (Global)");
    model.refreshNetworkInterfaces(true);
    EXPECT_EQ(model.metadataProvider()().serverName, "Desk");

    // The UUID is the same after a restart.
    auto uuid = metadata.serverUUID;
    restartSettings();
    EXPECT_EQ(makeModel().metadataProvider()().serverUUID, uuid);
}

TEST_F(ModelPortsTest, TrafficIsIgnoredWhileTheServerIsStopped) {
    auto& model = makeModel();
    // In a running model these figures would show as two clients and 3 MB sent.
    model.applyTrafficSnapshot(WebTrafficSnapshot{2, 5.0, 30.0, 3145728, true});
    EXPECT_EQ(model.connectedClientsCount(), 0);
    EXPECT_EQ(model.totalSentMB(), 0.0);
    // The history has 30 entries even before any traffic, so its size does not mean that the
    // snapshot was taken in.
    EXPECT_EQ(model.trafficHistory().size(), 30);
}

} // namespace
} // namespace orvant
