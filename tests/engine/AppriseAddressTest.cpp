// SPDX-License-Identifier: GPL-3.0-or-later
// How recipients are shown without their secrets, and which Apprise addresses
// may be handed to the apprise command at all.

#include "engine/AppriseAddress.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

TEST(AppriseAddressTest, ARecipientIsShownWithItsSchemeAndHostOnly) {
    const std::pair<const char*, const char*> shown[] = {
        {"gotify://push.example.org/AbCdEfSecretTok", "gotify://push.example.org/..."},
        {"gotifys://push.example.org:8443", "gotifys://push.example.org"},
        {"mailto://anna:pa55word@gmail.com", "mailto://gmail.com/..."},
        {"matrixs://anna:pa55word@[::1]:8448/#room", "matrixs://[::1]/..."},
        // Where a token stands in the host's place, nothing after the scheme shows.
        {"tgram://123456789:AAHsecret-token/987654", "tgram://..."},
        {"pover://userkey@apptoken", "pover://..."},
        {"dbus://", "dbus://"},
        {"  FOO bar://x", "...://..."},
        {"ntfy-phone+tk_secret@ntfy.sh", "ntfy-phone+...@ntfy.sh"},
        {"5551234567@vtext.com", "5551234567@vtext.com"},
    };
    for (const auto& [recipient, masked] : shown)
        EXPECT_EQ(MaskedRecipient(QString::fromUtf8(recipient)), QString::fromUtf8(masked))
            << recipient;
}

TEST(AppriseAddressTest, ApprisesWordsLoseEverySecretOfTheUrl) {
    const std::tuple<const char*, const char*, const char*> lines[] = {
        {"ntfy://127.0.0.1:8080/mytopic",
         "Failed to send ntfy notification to topic 'mytopic': nope, error=401.",
         "Failed to send ntfy notification to topic '...': nope, error=401."},
        {"tgram://123456789:AAHsecret/12345",
         "A connection error occurred sending Telegram:12345 notification.",
         "A connection error occurred sending Telegram:... notification."},
        {"json://anna:pa55w%40rd@h.example.org/x?token=abcdef",
         "Unparseable URL json://anna:pa55w%40rd@h.example.org/x?token=abcdef; pa55w@rd abcdef",
         "Unparseable URL json://h.example.org/...; ... ..."},
        // A short path segment or a word that merely contains a secret stays.
        {"json://h.example.org/api", "Rapid answer from h.example.org",
         "Rapid answer from h.example.org"},
    };
    for (const auto& [url, line, clean] : lines)
        EXPECT_EQ(WithoutUrlSecrets(QString::fromUtf8(line), QString::fromUtf8(url)),
                  QString::fromUtf8(clean))
            << url;
}

TEST(AppriseAddressTest, OnlyOneUrlOfAKnownServiceWithoutLineBreaksOrOptionsIsUsable) {
    EXPECT_EQ(AppriseServiceName(QStringLiteral("TGRAM")), "Telegram");
    EXPECT_TRUE(IsUsableAppriseAddress(QStringLiteral(" gotify://push.example.org/tok ")));
    const std::pair<const char*, const char*> refused[] = {
        {"gotify://a/x\njson://b/y", "holds a line break"},
        {"gotify://a/x\t", "holds a line break"},
        {"-gotify://a/x", "begins with \"-\""},
        {"gotify://a/x json://b/y", "holds more than one address"},
        {"foo://a/x", "Apprise knows no service \"foo://\""},
        {"x y://a", "Apprise knows no service \"...://\""},
    };
    for (const auto& [address, why] : refused) {
        const QString problem = AppriseAddressProblem(QString::fromUtf8(address));
        EXPECT_TRUE(problem.contains(QString::fromUtf8(why))) << problem.toStdString();
        EXPECT_FALSE(IsUsableAppriseAddress(QString::fromUtf8(address)));
    }
    EXPECT_FALSE(IsAppriseAddress(QStringLiteral("ntfy-phone@ntfy.sh")));
}

} // namespace
} // namespace rp
