/*
 * Checks that passwords and tokens are replaced by a fixed mask in parsed JSON and in free text,
 * and that captures collect console lines. The text cases range over JSON fragments, form fields,
 * multipart bodies and URLs. Huge and deeply nested inputs make sure that masking does not use
 * stack in proportion to the input.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/SecretMask.hpp"

using namespace platform::runtime;

TEST(SecretMask, MasksPasswordsAndTokensAtAnyDepth) {
    auto body = nlohmann::json::parse(R"({
        "email": "a@b.de", "password": "hunter2",
        "data": [{"user_id": "7", "userToken": "tok-123", "nested": {"accessToken": "fb"}}],
        "password_hint": "kept", "nothing": null})");
    auto masked = maskSecrets(body).dump();
    EXPECT_EQ(masked.find("hunter2"), std::string::npos);
    EXPECT_EQ(masked.find("tok-123"), std::string::npos);
    // The quotes belong to the search, so only the whole value counts and not the same two letters
    // inside other text.
    EXPECT_EQ(masked.find("\"fb\""), std::string::npos);
    EXPECT_NE(masked.find("a@b.de"), std::string::npos);
    EXPECT_NE(masked.find("kept"), std::string::npos);
}

TEST(SecretMask, MasksTextBodiesOfEveryShape) {
    struct Case {
        std::string text, secret;
    } cases[] = {
        {R"({"password":"pw1"})", "pw1"},
        {R"(garbage {"userToken" : "tok\"en"} )", "tok\\\"en"},
        {"email=a%40b.de&password=pw2&x=1", "pw2"},
        {"--B\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\npw3\r\n--B--", "pw3"},
        {"http://127.0.0.1:8081/push/players?auth=svc-secret", "svc-secret"},
    };
    for (const auto& c : cases) {
        auto out = maskSecretsInText(c.text);
        EXPECT_EQ(out.find(c.secret), std::string::npos) << out;
        // Looking for the mask as well rules out passing by simply losing the text.
        EXPECT_NE(out.find(std::string(kSecretMask)), std::string::npos) << out;
    }
}

TEST(SecretMask, TextBodiesAreMaskedExactlyAndLongRunsCostNoStack) {
    const std::string run(1 << 20, 'a');  // one megabyte without a separator
    // Keys match whole and in any case: PassWord is masked, mypassword and password_hint are not.
    // An escaped quote does not end a quoted value, and one that never closes is left alone. A
    // multipart value starts after the blank line, so without that line nothing changes. An empty
    // value still becomes the mask.
    struct Case {
        std::string text, masked;
    } cases[] = {
        {"PassWord=pw&mypassword=kept&password_hint=kept x token=t;u", "PassWord=********&mypassword=kept&password_hint=kept x token=********"},
        {"?id_token=&a=1", "?id_token=********&a=1"},
        {"--B\nContent-Disposition: form-data; name=\"userToken\"\nContent-Type: text/plain\n\nt1\n--B\n"
         "Content-Disposition: form-data; name=\"email\"\n\na@b\n--B--",
         "--B\nContent-Disposition: form-data; name=\"userToken\"\nContent-Type: text/plain\n\n********\n--B\n"
         "Content-Disposition: form-data; name=\"email\"\n\na@b\n--B--"},
        {"name=\"password\"\r\nno blank line", "name=\"password\"\r\nno blank line"},
        {R"(x "token" : "a\"b" "email":"e" "authToken":"unclosed)", R"(x "token" : "********" "email":"e" "authToken":"unclosed)"},
        {"password=" + run + "&x=1", "password=********&x=1"},
        {"{\"password\": \"" + run + "\" broken", "{\"password\": \"********\" broken"},
        {"name=\"password\"\n\n" + run, "name=\"password\"\n\n********"},
        {run + "=" + run, run + "=" + run},
    };
    // Prints only the first 80 characters on failure, as some inputs hold a megabyte.
    for (const auto& c : cases) EXPECT_EQ(maskSecretsInText(c.text), c.masked) << c.text.substr(0, 80);
}

TEST(ConsoleLog, CaptureCollectsLabelAndValueLines) {
    LogCapture capture;
    consoleLog("Request : ", "login");
    {
        LogCapture inner;
        consoleLog("inner ", "line");
        EXPECT_EQ(inner.lines().size(), 1u);
    }
    consoleLog("Error -> ", "none");
    // The inner line is absent because the inner capture took it.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Request : login", "Error -> none"}));
}

TEST(ConsoleLog, EnabledWhileEchoingOrCaptured) {
    setConsoleEcho(false);
    EXPECT_FALSE(consoleLogEnabled());
    {
        LogCapture capture;
        EXPECT_TRUE(consoleLogEnabled());
    }
    EXPECT_FALSE(consoleLogEnabled());
    // The setting outlives this test, so echo is left on for whatever runs next in the process.
    setConsoleEcho(true);
    EXPECT_TRUE(consoleLogEnabled());
}

TEST(SecretMask, AReplyNestedAsDeepAsItsSenderLikesIsMaskedWithoutExhaustingTheStack) {
    // Deeper than any thread's stack would allow a level-per-call walk.
    constexpr int kDepth = 200000;
    std::string text(kDepth, '[');
    text += R"({"password": "deep-secret", "kept": [1, "two", null]})";
    text += std::string(kDepth, ']');
    auto parsed = nlohmann::json::parse(text);
    auto masked = maskSecrets(parsed);
    // Steps down in a loop because comparing the whole nested values would itself recurse once per
    // level.
    const nlohmann::json* inner = &masked;
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_TRUE(inner->is_array() && inner->size() == 1) << "level " << i;
        inner = &(*inner)[0];
    }
    EXPECT_EQ(*inner, nlohmann::json({{"password", kSecretMask}, {"kept", {1, "two", nullptr}}}));
}
