// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/platform/MailStoreTestSupport.h"

using namespace rp::outlook;
using namespace rp::mailstore;
using namespace rp::mailstore::testing;

namespace {

TEST(MailStoreProfileTest, LocationsFollowTheXdgVariables) {
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    qputenv("XDG_DATA_HOME", "/somewhere/data");
    EXPECT_EQ(DefaultProfilePath(), "/somewhere/config/Amberfold/MailStore.ini");
    EXPECT_EQ(DefaultStoreFolder(), "/somewhere/data/Amberfold/Ringpost");
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(DefaultProfilePath(), QDir::homePath() + "/.config/Amberfold/MailStore.ini");
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
}

TEST(MailStoreProfileTest, KeysLeftOutKeepTheirDefaults) {
    TStoreFixture store;
    store.WriteProfile("[Send]\nTransport=SMTP\nUrl=smtps://mail.example.org:465\n"
                       "TimeoutSeconds=abc\nCommand=/usr/bin/msmtp -t, --read-envelope-from\n");
    const TMailStoreProfile profile = LoadProfile(store.location.profilePath, "/data");
    EXPECT_FALSE(profile.isDefault);
    EXPECT_EQ(profile.calendarPath, "/data/calendar.ics");
    EXPECT_EQ(profile.inboxPath, "/data/Inbox");
    EXPECT_EQ(profile.send.transport, TTransportKind::Smtp);
    EXPECT_TRUE(profile.send.startTls);
    EXPECT_EQ(profile.send.timeoutSeconds, 30);
    EXPECT_EQ(profile.send.command, "/usr/bin/msmtp -t, --read-envelope-from");
    EXPECT_TRUE(profile.send.from.startsWith("ringpost@"));
}

TEST(MailStoreProfileTest, AnEditedProfileTakesEffectWithoutReconnecting) {
    TStoreFixture store;
    const QString calendar = store.Path("work.ics");
    WriteText(calendar, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\nBEGIN:VEVENT\r\n"
                        "UID:1\r\nDTSTART:20240320T090000Z\r\nSUMMARY:Review\r\nEND:VEVENT\r\n"
                        "END:VCALENDAR\r\n");
    EXPECT_EQ(store.Folder(olFolderCalendar)->Items()->Count(), 0) << "the embedded default";
    store.WriteProfile("[Calendar]\nPath=" + calendar.toUtf8() + "\n");
    EXPECT_EQ(store.Folder(olFolderCalendar)->Items()->Count(), 1);
    EXPECT_EQ(store.App().GetNamespace("MAPI")->GetDefaultFolder(99), nullptr);
    EXPECT_THROW(store.App().GetNamespace("Other"), EAutomationError);
    EXPECT_THROW(store.App().CreateItem(1), EAutomationError);
}

} // namespace

namespace {

TEST(MailStoreProfileTest, OAuth2SignInIsReadSavedAndReadBackPerSection) {
    TStoreFixture store;
    store.WriteProfile("[Inbox]\nAuth=OAuth2\nAccount=goa:ann@gmail.com\n\n[Send]\nTransport=smtp\n"
                       "Url=smtp://smtp.office365.com:587\nUser=ann@contoso.com\nAuth=oauth2\n"
                       "TokenCommand=oama access ann@contoso.com\n");
    const TMailStoreProfile profile = LoadProfile(store.location.profilePath, "/data");
    EXPECT_EQ(profile.inboxServer.signIn,
              (TSignIn{TAuthKind::OAuth2, {}, QStringLiteral("goa:ann@gmail.com")}));
    EXPECT_TRUE(profile.inboxServer.HasServer()) << "Online Accounts names the server";
    EXPECT_TRUE(profile.problems.isEmpty()) << profile.problems.join('\n').toStdString();
    EXPECT_EQ(profile.send.signIn,
              (TSignIn{TAuthKind::OAuth2, QStringLiteral("oama access ann@contoso.com"), {}}));

    SaveProfile(profile, store.location.profilePath);
    const QByteArray saved = ReadText(store.location.profilePath);
    EXPECT_TRUE(saved.contains("Auth=oauth2\nTokenCommand=oama access ann@contoso.com\nAccount=\n"))
        << saved.constData();
    const TMailStoreProfile again = LoadProfile(store.location.profilePath, "/data");
    EXPECT_EQ(again.inboxServer, profile.inboxServer);
    EXPECT_EQ(again.send.signIn, profile.send.signIn);

    store.WriteProfile("[Inbox]\nAuth=oauth\nAccount=gnome\n");
    const QStringList problems = LoadProfile(store.location.profilePath, "/data").problems;
    ASSERT_EQ(problems.size(), 2) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].contains("password or oauth2")) << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains("goa, or goa: and the address")) << problems[1].toStdString();

    // A password profile is written as it always was: no sign-in keys.
    SaveProfile(TMailStoreProfile(), store.location.profilePath);
    EXPECT_FALSE(ReadText(store.location.profilePath).contains("Auth="));
}

// Every key the dialog can write is one the profile check knows, so a saved
// profile never reports its own keys as typing mistakes.
TEST(MailStoreProfileTest, AProfileSavedWithEveryChoiceReadsBackWithoutAProblem) {
    TStoreFixture store;
    TMailStoreProfile profile;
    for (TSourceSettings* server :
         {&profile.calendarServer, &profile.tasksServer, &profile.inboxServer}) {
        server->url = QStringLiteral("https://dav.example.org/me/");
        server->user = QStringLiteral("me");
        server->password = QStringLiteral("secret");
        server->passwordCommand = QStringLiteral("pass show dav");
        server->caFile = QStringLiteral("/etc/ca.pem");
        server->timeoutSeconds = 20;
    }
    profile.calendarMe = QStringList{QStringLiteral("me@home.example")};
    profile.inboxServer.signIn.auth = TAuthKind::OAuth2;
    profile.inboxServer.signIn.account = QStringLiteral("goa:me@example.org");
    profile.send.transport = TTransportKind::Smtp;
    profile.send.url = QStringLiteral("smtps://mail.example.org");
    profile.send.user = QStringLiteral("me");
    profile.send.signIn.auth = TAuthKind::OAuth2;
    profile.send.signIn.tokenCommand = QStringLiteral("oama access me");
    profile.push.server = QStringLiteral("https://ntfy.example.org");
    profile.push.token = QStringLiteral("tk");
    profile.push.tokenCommand = QStringLiteral("pass ntfy");
    profile.push.direct = false;
    profile.push.apprise = false;
    SaveProfile(profile, store.location.profilePath);
    const TMailStoreProfile read = LoadProfile(store.location.profilePath, store.Path("store"));
    EXPECT_EQ(read.problems, QStringList());
    EXPECT_FALSE(read.push.apprise);
}

} // namespace
