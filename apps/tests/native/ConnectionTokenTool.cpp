// The host's one-click token codec on the command line, for the browser client's interoperability tests:
//   encode ID PASSWORD SECONDS  -> the token (an empty PASSWORD leaves it out)
//   decode TOKEN                -> {"id":..,"pwd":..|null,"ts":..} or "null"
#include "rendezvous/ConnectionToken.h"

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    using orvant::ConnectionToken;
    const std::string_view op = argc > 1 ? argv[1] : "";
    if (op == "encode" && argc == 5) {
        std::optional<std::string> password;
        if (*argv[3] != '\0') {
            password = argv[3];
        }
        const ConnectionToken token(argv[2], password,
                                    orvant::runtime::Clock::WallTime(std::chrono::seconds(std::stoll(argv[4]))));
        std::cout << token.encode() << '\n';
        return 0;
    }
    if (op == "decode" && argc == 3) {
        const auto token = ConnectionToken::decode(argv[2], orvant::runtime::Clock::WallTime());
        nlohmann::json out = nullptr;
        if (token) {
            out = {{"id", token->deviceID()},
                   {"pwd", token->password() ? nlohmann::json(*token->password()) : nlohmann::json(nullptr)},
                   {"ts", std::chrono::duration_cast<std::chrono::seconds>(token->createdAt().time_since_epoch()).count()}};
        }
        std::cout << out.dump() << '\n';
        return 0;
    }
    std::cerr << "usage: orvant-connection-token encode ID PASSWORD SECONDS | decode TOKEN\n";
    return 2;
}
