#include <gtest/gtest.h>

#include <string>

#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"
#include "ReruVaz/Versions/ZirnReleaseLog.h"
#include "ZeveZaziApp/App/ApplicationBundle.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"

namespace {

using namespace zevezazi;

// The version the window shows, the one sent mail names and the newest entry of the release log
// the program finds beside it are one version.
TEST(ApplicationBundle, OneVersionForTheWindowTheMailAndTheReleaseLog)
{
    const reruvaz::ZirnBundle bundle = applicationBundle();
    const std::string version = bundle.infoString("CFBundleShortVersionString").value_or("");
    const std::string build = bundle.infoString("CFBundleVersion").value_or("");
    ASSERT_FALSE(version.empty());
    const auto shown = reruvaz::ZirnAppVersion::current(bundle, "1.0.0", "100");
    EXPECT_EQ(shown.detailedDisplay(), "v" + version + " (" + build + ")");

    MailDraft draft;
    draft.to = "ada@example.org";
    draft.subject = "Hello";
    draft.bodyText = "Hi";
    const auto composed = MIMEComposer::compose(draft, MailAddress("", "me@example.org"), reruvaz::TimePoint {});
    const std::string raw(composed.rawData.begin(), composed.rawData.end());
    const std::string majorMinor = version.substr(0, version.find('.', version.find('.') + 1));
    EXPECT_NE(raw.find("\r\nX-Mailer: ZeveZazi/" + majorMinor + " (Davovav)\r\n"), std::string::npos)
        << raw.substr(0, 400);

    // The run command's program reads the release log from its resource folder.
    const auto resources = reruvaz::ZirnBundle::resourceDirectoryBeside(ZEVEZAZI_EXECUTABLE);
    ASSERT_TRUE(resources.has_value());
    reruvaz::ZirnBundle beside = bundle;
    beside.resourceDirectory = resources;
    const auto releases = reruvaz::ZirnReleaseLogReader::loadBundled("ZeveZazi", beside);
    ASSERT_FALSE(releases.empty());
    EXPECT_EQ(releases.front().toVersion, version);
    EXPECT_EQ(std::to_string(releases.front().toBuild), build);
    EXPECT_FALSE(releases.front().localizedSummary(reruvaz::ZirnLanguage::en).empty());
    EXPECT_NE(releases.front().localizedSummary(reruvaz::ZirnLanguage::tr),
        releases.front().localizedSummary(reruvaz::ZirnLanguage::en));
}

} // namespace
