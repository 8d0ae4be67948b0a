#include "OrvantServerUI/ServerMainRunner.h"

#include <QApplication>

namespace {

void startApplication(int& argc, char** argv) {
    QApplication application(argc, argv);
    application.exec();
}

} // namespace

int main(int argc, char** argv) {
    return orvant::ServerMainRunner::run(orvant::LicensingEdition::ru, argc, argv, &startApplication);
}
