// SPDX-License-Identifier: GPL-3.0-or-later
// Delivery through Debian's real apprise command to services on loopback: the
// stand-in server (tests/e2e/lib/ntfy_server.py) takes apprise's json://, ntfy://
// and gotify:// posts and keeps each one. A real SMTP server runs beside it, so a
// message that wrongly went by mail would show. Where the test must see what
// apprise was handed (its arguments, the private file), a small script stands in
// for apprise on PATH.

#include "tests/platform/MailStoreTestSupport.h"
#include "tests/platform/delivery/NtfyTestServer.h"

#include "engine/AppriseAddress.h"
#include "platform/delivery/PushRouter.h"
#include "platform/delivery/TestMessage.h"
#include "platform/mailstore/MailStoreProfile.h"

#include <QElapsedTimer>
#include <QSet>

using namespace rp;
using namespace rp::outlook;
using namespace rp::mailstore;
using namespace rp::mailstore::testing;

namespace {

const QString kToken = QStringLiteral("AbCdEfSecretTok");

// Sets PATH for one test; apprise is looked for on it at each send.
class TScopedPath {
public:
    explicit TScopedPath(const QString& path) : old(qgetenv("PATH")) {
        qputenv("PATH", path.toUtf8());
    }
    ~TScopedPath() { qputenv("PATH", old); }

private:
    QByteArray old;
};

class AppriseDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(server.port, 0);
        ASSERT_GT(smtp.port, 0);
        WriteProfile();
    }
    void WriteProfile(const QByteArray& extra = {}, int timeoutSeconds = 30) {
        store.app.reset();
        store.WriteProfile(
            "[Send]\nTransport=smtp\nUrl=" + smtp.Url().toUtf8() +
            "\nStartTLS=false\nTimeoutSeconds=" + QByteArray::number(timeoutSeconds) +
            "\nFrom=ringpost@example.org\n[Push]\n" + extra);
    }
    QString Url(const QString& scheme, const QString& rest) const {
        return QStringLiteral("%1://127.0.0.1:%2/%3").arg(scheme).arg(server.port).arg(rest);
    }
    void Send(const QString& to, const QString& subject, const QString& body = {}) {
        store.Send(to, subject, body);
    }
    QString SendError(const QString& to) { return store.SendError(to, kReminder); }
    QString Message(int n) const {
        return QJsonDocument::fromJson(server.Request(n).value("body").toString().toUtf8())
            .object()
            .value("message")
            .toString();
    }
    bool NothingReachedSmtp() const { return smtp.Received(1).isEmpty(); }
    TMailStoreProfile Profile() const {
        return LoadProfile(store.location.profilePath, store.location.storeFolder);
    }

    TNtfyServer server;
    TSmtpSink smtp{QStringLiteral("accept")};
    TStoreFixture store;
};

TEST_F(AppriseDeliveryTest, EachNoticeArrivesOnceWithItsExactTextWhateverSendSays) {
    Send(Url("gotify", kToken), kReminder);
    EXPECT_EQ(LastDelivery().where, "sent through Apprise to Gotify at 127.0.0.1");
    Send(Url("json", "notices"), kTestSubject, kTestBody);
    Send(Url("ntfy", "phone_topic"), kReminder);

    ASSERT_EQ(server.Count(), 3);
    EXPECT_EQ(server.Request(1).value("path").toString(), "/message");
    EXPECT_EQ(server.Header(1, "X-Gotify-Key"), kToken);
    EXPECT_EQ(Message(1), kReminder);
    EXPECT_EQ(server.Request(2).value("path").toString(), "/notices");
    EXPECT_EQ(Message(2), kTestText);
    EXPECT_EQ(Message(3), kReminder);
    EXPECT_EQ(QJsonDocument::fromJson(server.Request(3).value("body").toString().toUtf8())
                  .object()
                  .value("topic")
                  .toString(),
              "phone_topic");
    EXPECT_EQ(LastDelivery().subject, kReminder);
    EXPECT_TRUE(NothingReachedSmtp());
}

TEST_F(AppriseDeliveryTest, ARefusalAndASilentServerBecomePlainTextsWithoutSecrets) {
    const QString refused =
        SendError(QStringLiteral("json://anna:pa55word@127.0.0.1:%1/protected").arg(server.port));
    EXPECT_TRUE(refused.startsWith("JSON did not take the message: ")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("401")) << refused.toStdString();
    EXPECT_FALSE(refused.contains("pa55word") || refused.contains("anna"));

    // The server takes the request and never answers; apprise itself would wait
    // a minute (rto=60), Ringpost stops it at the time-out.
    WriteProfile({}, 2);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(SendError(Url("json", "stall?rto=60")),
              "JSON did not take the message: no answer within 2 seconds (TimeoutSeconds= in "
              "[Send]), so apprise was stopped.");
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_TRUE(NothingReachedSmtp());
}

// A stand-in apprise notes its arguments, the mode and text of the file it was
// given, and its standard input.
TEST_F(AppriseDeliveryTest, TheUrlTravelsInAPrivateFileAndHostileAddressesNeverRunApprise) {
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("record"));
    WriteText(
        bin.filePath(QStringLiteral("apprise")),
        "#!/bin/sh\n{ echo \"$*\"; /usr/bin/stat -c %a \"$3\"; /bin/cat \"$3\"; echo \"$3\"; } "
        "> " +
            record.toUtf8() + "\n/bin/cat > " + record.toUtf8() + ".in\n");
    QFile::setPermissions(bin.filePath(QStringLiteral("apprise")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const TScopedPath path(bin.path());

    const QString url = Url("gotify", kToken);
    Send(url, kTestSubject, kTestBody);
    const QStringList seen = QString::fromUtf8(ReadText(record)).split('\n');
    ASSERT_GE(seen.size(), 4);
    EXPECT_TRUE(seen[0].startsWith("-v -c ")) << seen[0].toStdString();
    EXPECT_FALSE(seen[0].contains(kToken)) << "the URL stays off the command line";
    EXPECT_EQ(seen[1], "600");
    EXPECT_EQ(seen[2], url);
    EXPECT_FALSE(QFileInfo::exists(seen[3])) << "the file is removed after the send";
    EXPECT_EQ(ReadText(record + ".in"), kTestText.toUtf8());

    QFile::remove(record);
    for (const QString& hostile :
         {QStringLiteral("gotify://127.0.0.1/x\njson://127.0.0.1/y"),
          QStringLiteral("gotify://127.0.0.1/x\r"), QStringLiteral("-gotify://127.0.0.1/x"),
          QStringLiteral(" --config=/etc/passwd json://127.0.0.1/y"),
          QStringLiteral("gotify://127.0.0.1/x json://127.0.0.1/y"),
          QStringLiteral("foo://127.0.0.1/x")}) {
        const QString why = SendError(hostile);
        EXPECT_TRUE(why.endsWith("The notice was not sent.")) << why.toStdString();
        EXPECT_FALSE(QFileInfo::exists(record)) << "apprise ran for " << hostile.toStdString();
    }
    EXPECT_EQ(server.Count(), 0);
    EXPECT_TRUE(NothingReachedSmtp());
}

TEST_F(AppriseDeliveryTest, WithoutAppriseOrWithItSwitchedOffNothingIsSentAndTheTextSaysWhy) {
    const QString url = Url("gotify", kToken);
    EXPECT_EQ(DescribeRoute(Profile(), url), "sent through Apprise to Gotify at 127.0.0.1");
    {
        QTemporaryDir empty;
        const TScopedPath path(empty.path());
        const QString missing = QStringLiteral("Gotify addresses are sent through Apprise, which "
                                               "is not installed: install the package apprise "
                                               "(sudo apt install apprise).");
        EXPECT_EQ(SendError(url), missing + " The notice was not sent.");
        EXPECT_EQ(DescribeRoute(Profile(), url), "refused: " + missing);
    }
    WriteProfile("Apprise=false\n");
    EXPECT_EQ(SendError(url),
              "Apprise=false in [Push] of the mail store profile sends Gotify addresses such as "
              "gotify://127.0.0.1/... nowhere; set it to true to send them. The notice was not "
              "sent.");
    EXPECT_EQ(server.Count(), 0);
    EXPECT_TRUE(NothingReachedSmtp());
}

// The table the wizard and the router go by is the installed apprise's own list.
TEST(AppriseSchemesTest, TheTableHoldsEverySchemeTheInstalledAppriseKnows) {
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import apprise\n"
                        "for e in apprise.Apprise().details(show_disabled=True)['schemas']:\n"
                        "  for k in ('protocols', 'secure_protocols'):\n"
                        "    p = e[k] or []\n"
                        "    for s in ([p] if isinstance(p, str) else p):\n"
                        "      print(s.lower())\n")});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QStringList installed =
        QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(installed.isEmpty()) << python.readAllStandardError().toStdString();
    const QStringList known = AppriseSchemes();
    EXPECT_EQ(QSet<QString>(installed.begin(), installed.end()),
              QSet<QString>(known.begin(), known.end()));
}

} // namespace
