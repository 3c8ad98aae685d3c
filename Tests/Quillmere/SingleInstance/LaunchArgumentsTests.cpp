// The command line: nothing or "--settings"; anything else is refused with a text that names it.
#include "Quillmere/LaunchArguments.h"

#include "NotchCore/Support/L10n.h"

#include <gtest/gtest.h>

using namespace quillmere;

// Each row either expects a Request (an empty list gives showPanel, a lone "--settings" gives
// showSettings) or expects a refusal; near misses such as one dash, other case, an attached value
// or a repeat must all be refused.
TEST(LaunchArguments, OnlyTheSettingsOptionIsTaken) {
    using Request = SingleInstance::Request;
    const struct {
        const char* name;
        QStringList arguments;
        std::optional<Request> request;
        QString named; // the argument the refusal names
    } rows[] = {
        {"none", {}, Request::showPanel, {}},
        {"settings", {"--settings"}, Request::showSettings, {}},
        {"unknown option", {"--verbose"}, std::nullopt, "--verbose"},
        {"a file", {"notes.txt"}, std::nullopt, "notes.txt"},
        {"one dash", {"-settings"}, std::nullopt, "-settings"},
        {"other case", {"--Settings"}, std::nullopt, "--Settings"},
        {"with a value", {"--settings=general"}, std::nullopt, "--settings=general"},
        {"settings and more", {"--settings", "extra"}, std::nullopt, "extra"},
        {"settings twice", {"--settings", "--settings"}, std::nullopt, "--settings"},
        {"empty", {""}, std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // parse returns either a Request or a QString refusal; a row with a request checks the
        // first and skips the refusal checks.
        const auto parsed = LaunchArguments::parse(row.arguments);
        if (row.request) {
            ASSERT_TRUE(std::holds_alternative<Request>(parsed));
            EXPECT_EQ(std::get<Request>(parsed), *row.request);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<QString>(parsed));
        const QString& error = std::get<QString>(parsed);
        // The argument is quoted in guillemets, so the "empty" row looks for «» in the text.
        EXPECT_TRUE(error.contains(QStringLiteral("«%1»").arg(row.named))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("--settings"))) << "the refusal says what works";
    }
}

TEST(LaunchArguments, RefusalSpeaksTheInterfaceLanguage) {
    L10n::setLanguage(L10n::Language::english);
    const auto parsed = LaunchArguments::parse({QStringLiteral("--help")});
    // Russian is set back before any assertion, so a failed ASSERT cannot leave later tests in
    // English.
    L10n::setLanguage(L10n::Language::russian);
    ASSERT_TRUE(std::holds_alternative<QString>(parsed));
    // In English the argument is quoted in curly quotes, not guillemets.
    EXPECT_TRUE(std::get<QString>(parsed).startsWith(
        QStringLiteral("Quillmere: unknown argument “--help”.")))
        << std::get<QString>(parsed).toStdString();
}
