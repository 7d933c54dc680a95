/*
 * Fetches the game configuration document, reads it into GameConfig, then fetches the optional
 * report-interval answer and fills the report environment. Load runs these steps in a fixed order,
 * because the interval URL comes from the document's seeds. A failed required step throws
 * std::runtime_error with a message from game_config_messages. Optional fetches, such as window
 * images and the interval answer, leave the defaults when they fail. jsoncpp's own exceptions are
 * rethrown as runtime_error, so start-up's catch sees every JSON failure.
 */
#include "config/GameConfigLoader.h"

#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <json/json.h>
#include <wx/intl.h>
#include <wx/strconv.h>
#include <wx/xml/xml.h>

#include "config/GameConfigMessages.h"
#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "config/XmlDocument.h"
#include "download/DocumentFetch.h"
#include "download/Sha256.h"
#include "download/SideBySide.h"

using lf::FetchDocument;
using lf::FetchOverHttp;
using lf::FetchOverHttpSideBySide;
using lf::IsElementNamed;
using lf::LengthToFirstZero;
using lf::LoadXmlDocument;
using lf::ReportLanguageCode;
using lf::RequestControl;
using lf::Sha256;
using lf::ThirdFailure;
using lf::TrimAscii;

namespace msg = game_config_messages;

namespace {

// The optional start-up fetches: whatever fails or stays silent leaves an empty result.
ByteBuffer FetchQuietly(CURLer& curler, const wxString& url, const RequestControl* control) {
  // Swallow and the catch below together mean a failed optional fetch never stops start-up; the
  // caller treats an empty buffer as no answer.
  try {
    return FetchOverHttp(curler, url, ThirdFailure::Swallow, control,
                         lf::startup_fetch::Optional());
  } catch (const std::exception&) {
    return {};
  }
}

wxString Attribute(const wxXmlNode* node, const char* name) {
  return node->GetAttribute(name, wxEmptyString);
}

// The picture in a fetched body, without the body's terminating zero byte.
std::string PictureBytes(const ByteBuffer& body) {
  // A body of one byte holds only the terminating zero, so that body and an empty one both give no
  // picture.
  if (body.size() <= 1) return std::string();
  return std::string(body.data(), body.size() - 1);
}

void ReadPatch(const wxXmlNode* node, PatchEntry& patch) {
  patch.version = Attribute(node, "version");
  patch.url = Attribute(node, "url");
  patch.hash = Attribute(node, "hash");
}

void ReadFiles(const wxXmlNode* section, FileList& files) {
  for (const wxXmlNode* node = section->GetChildren(); node; node = node->GetNext()) {
    if (!IsElementNamed(node, "file")) continue;
    // Every file element is kept, and absent attributes become empty strings. The checks on the
    // URL's file name and on the digest run only after the whole document is read.
    files.push_back({Attribute(node, "group"), Attribute(node, "url"), Attribute(node, "hash"),
                     Attribute(node, "id"), Attribute(node, "sha256")});
  }
}

void ReadActions(const wxXmlNode* section, ActionList& actions) {
  for (const wxXmlNode* node = section->GetChildren(); node; node = node->GetNext()) {
    if (!IsElementNamed(node, "action")) continue;
    actions.push_back({Attribute(node, "type"), Attribute(node, "target")});
  }
}

void ReadSeeds(const wxXmlNode* section, SeedList& seeds) {
  for (const wxXmlNode* node = section->GetChildren(); node; node = node->GetNext()) {
    if (!IsElementNamed(node, "seed")) continue;
    seeds.push_back({Attribute(node, "type"), Attribute(node, "url")});
  }
}

// A control whose image is still to be fetched: its place in the window and the image's URL.
struct PendingImage {
  // This is an index into window.ctrls rather than a pointer, because later push_back calls may
  // move the entries.
  size_t control;
  wxString url;
};

ControlEntry ReadControl(const wxXmlNode* node, const MultiLang& texts, wxString& imageUrl) {
  ControlEntry entry;
  // The id is trimmed but not expanded, while the font, colour, image and link also go through
  // texts.Expand. The element's text content is taken as it is.
  entry.id = TrimAscii(Attribute(node, "id"));
  entry.fonts = {texts.Expand(TrimAscii(Attribute(node, "font")))};
  entry.colours = {texts.Expand(TrimAscii(Attribute(node, "color")))};
  imageUrl = texts.Expand(TrimAscii(Attribute(node, "img")));
  entry.href = texts.Expand(TrimAscii(Attribute(node, "href")));
  entry.text = node->GetNodeContent();
  return entry;
}

// Side by side, so that hanging image hosts cost the window one short wait, not one each. A
// control whose image does not come keeps none; the skin then draws its fallback.
void FetchImages(const std::vector<PendingImage>& images, Window& window) {
  if (images.empty()) return;
  // One time budget covers all the image fetches together, not each fetch separately.
  RequestControl control(lf::startup_fetch::kOptionalTotal);
  std::vector<wxString> urls;
  for (const PendingImage& image : images) urls.push_back(image.url);
  const std::vector<ByteBuffer> bodies = FetchOverHttpSideBySide(
      urls, lf::startup_fetch::kImagesInFlight, &control, lf::startup_fetch::Optional());
  // bodies is read with the same index as urls, one buffer per image in the same order. A failed
  // fetch gives an empty buffer and so an empty picture.
  for (size_t i = 0; i < images.size(); ++i)
    window.ctrls[images[i].control].picture = PictureBytes(bodies[i]);
}

void ReadWindow(const wxXmlNode* section, const MultiLang& texts, Window& window) {
  window.id = Attribute(section, "id");
  window.title = texts.Expand(Attribute(section, "title"));
  // Each list holds the document's value first and the language texts' default second; colours are
  // built the same way on the next line.
  window.fonts = {texts.Expand(Attribute(section, "font")), texts.GetDefaultFontText()};
  window.colours = {texts.Expand(Attribute(section, "color")), texts.GetDefaultColourText()};
  std::vector<PendingImage> images;
  for (const wxXmlNode* node = section->GetChildren(); node; node = node->GetNext()) {
    if (!IsElementNamed(node, "ctrl")) continue;
    wxString imageUrl;
    window.ctrls.push_back(ReadControl(node, texts, imageUrl));
    // Only controls that have an image URL are queued. For example, three controls where only the
    // second has an img attribute give one PendingImage with control 1.
    if (!imageUrl.empty()) images.push_back({window.ctrls.size() - 1, imageUrl});
  }
  FetchImages(images, window);
}

const Json::Value* Member(const Json::Value& root, const char* name) {
  if (!root.isObject()) return nullptr;
  // A root that is not an object, such as an array or a number, has no members, so every field
  // then reads as absent.
  return root.find(name, name + std::strlen(name));
}

// jsoncpp's conversions throw its own LogicError, which is no runtime_error.
[[noreturn]] void Rethrow(const Json::Exception& error) { throw std::runtime_error(error.what()); }

bool ReadBool(const Json::Value* value) {
  // An absent Result reads as false; a present value that asBool cannot convert throws, and that
  // error is rethrown as runtime_error.
  if (!value) return false;
  try {
    return value->asBool();
  } catch (const Json::Exception& error) {
    Rethrow(error);
  }
}

int32_t ReadInt(const Json::Value* value) {
  // An absent ResultCode or Milisecond is an error, unlike an absent Result or Description.
  if (!value) throw std::runtime_error(msg::kNotInt);
  switch (value->type()) {
    // Strings, arrays and objects are refused before asInt. Null and booleans reach asInt, so null
    // gives 0 and true gives 1.
    case Json::stringValue:
    case Json::arrayValue:
    case Json::objectValue:
      throw std::runtime_error(msg::kNotInt);
    default:
      break;
  }
  try {
    return value->asInt();
  } catch (const Json::Exception& error) {
    Rethrow(error);  // a number outside the int range
  }
}

wxString ReadString(const Json::Value* value) {
  if (!value) return wxString();
  switch (value->type()) {
    // Numbers, arrays and objects are refused. Null and booleans reach asString, which gives an
    // empty string for null and "true" or "false" for a boolean.
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::arrayValue:
    case Json::objectValue:
      throw std::runtime_error(msg::kNotString);
    default:
      break;
  }
  std::string text = value->asString();
  wxString wide = wxString::FromUTF8(text.data(), text.size());
  // FromUTF8 gives an empty string when the bytes are not valid UTF-8. The text is then converted
  // again in the C library's encoding, which follows the LC_CTYPE set at start-up.
  if (wide.empty() && !text.empty()) wide = wxString(text.c_str(), wxConvLibc);
  return wide;
}

}  // namespace

GameConfigLoader::GameConfigLoader(const wxString& location, GameConfig* target)
    : location_(location), target_(target) {}

void GameConfigLoader::Load(const MultiLang& texts, const MachineIdentityProvider& machine) {
  // The order matters: the interval step looks up its URL among the seeds that LoadDocument has
  // just filled.
  LoadDocument(texts);
  LoadIntervalSettings();
  FillReportEnvironment(machine);
}

void GameConfigLoader::LoadDocument(const MultiLang& texts) {
  ByteBuffer bytes;
  try {
    RequestControl control(lf::startup_fetch::kRequiredTotal);
    // Swallow and the catch below turn any fetch failure into an empty buffer, which is then
    // reported with the single kGetFailed message.
    bytes =
        FetchDocument(location_, ThirdFailure::Swallow, &control, lf::startup_fetch::Required());
  } catch (const std::exception&) {
    bytes.clear();
  }
  if (bytes.empty()) throw std::runtime_error(msg::kGetFailed);

  // An HTTP body ends in a zero byte; a local file does not.
  wxXmlDocument document;
  // Parsing stops at the first zero byte, so nothing after a zero byte inside a local file is read
  // either.
  if (!LoadXmlDocument(bytes.data(), LengthToFirstZero(bytes.data(), bytes.size()), document)) {
    throw std::runtime_error(msg::kLoadFailed);
  }
  // Swapping with an empty buffer frees the raw bytes' memory before the document is walked; clear
  // alone would keep that memory.
  ByteBuffer().swap(bytes);

  GameConfig& config = *target_;
  Window& window = config.GetWindow();
  // Sections are read in document order, and a repeated section is read again. Files, actions and
  // seeds are appended; the patch values and the window's attributes are overwritten, and the
  // window's controls are appended.
  for (const wxXmlNode* node = document.GetRoot()->GetChildren(); node; node = node->GetNext()) {
    if (IsElementNamed(node, "patch")) ReadPatch(node, config.GetPatch());
    if (IsElementNamed(node, "files")) ReadFiles(node, config.GetFiles());
    if (IsElementNamed(node, "actions")) ReadActions(node, config.GetActions());
    if (IsElementNamed(node, "seeds")) ReadSeeds(node, config.GetSeeds());
    if (IsElementNamed(node, "window")) ReadWindow(node, texts, window);
  }
  // Found here, the publisher sees it at the first start; found later, the file would simply
  // be missing from the download.
  for (const FileEntry& file : config.GetFiles()) {
    // A URL from which no local file name can be taken ends start-up, and the message names that
    // URL.
    if (ResumerInfo::FileNameOfUrl(file.url).empty())
      throw std::runtime_error(msg::kNoFileName + std::string(file.url.utf8_str().data()));
    const std::string sha256(file.sha256.utf8_str().data());
    // An empty sha256 is allowed and means the file is not verified; any other value must pass
    // IsHexDigest.
    if (!sha256.empty() && !Sha256::IsHexDigest(sha256))
      throw std::runtime_error(msg::kBadSha256 + std::string(file.url.utf8_str().data()));
  }
}

void GameConfigLoader::LoadIntervalSettings() {
  ReportIntervalSettings& settings = target_->GetIntervalSettings();
  // The settings are reset first, so the defaults (result true, code 1, interval 20) hold whenever
  // the seed is absent, the fetch fails or the answer does not parse.
  settings = ReportIntervalSettings();
  std::optional<wxString> url = target_->FindSeedUrl("getthrowinterval");
  if (!url) return;
  RequestControl control(lf::startup_fetch::kOptionalTotal);
  CURLer curler(lf::startup_fetch::Optional().request);
  ByteBuffer bytes = FetchQuietly(curler, *url, &control);
  if (bytes.empty()) return;
  // The answer is cut at the first zero byte, which drops the terminating zero of the HTTP body.
  ReadIntervalAnswer(std::string(bytes.data(), LengthToFirstZero(bytes.data(), bytes.size())),
                     settings);
}

void GameConfigLoader::FillReportEnvironment(const MachineIdentityProvider& machine) {
  ReportEnvironment& environment = target_->GetReportEnvironment();
  environment.language = ReportLanguageCode(wxLocale::GetSystemLanguage());
  // The id text stays "-" when there is no provider or when the identifier is below the threshold.
  environment.idText = "-";
  if (!machine) return;
  MachineIdentity identity = machine();
  environment.machineId = identity.id;
  // The text is built only at or above kIdentifierTextThreshold. For example, model "M1" and
  // serial "S9" give "M1(S9)".
  if (identity.id >= kIdentifierTextThreshold) {
    environment.idText = identity.modelNumber + "(" + identity.serialNumber + ")";
  }
}

bool ReadIntervalAnswer(const std::string& answer, ReportIntervalSettings& settings) {
  Json::Value root;
  try {
    Json::Reader reader;
    // A parse failure returns false and leaves settings untouched. The third argument, false,
    // tells the reader not to collect comments.
    if (!reader.parse(answer, root, false)) return false;
  } catch (const Json::Exception&) {
    return false;  // nested past the reader's stack limit
  }
  // The fields are read in this order, and a throw stops the reading there. Fields read before the
  // throw keep their new values; for example, a string ResultCode throws after result has already
  // been set.
  settings.result = ReadBool(Member(root, "Result"));
  settings.resultCode = ReadInt(Member(root, "ResultCode"));
  settings.description = ReadString(Member(root, "Description"));
  settings.interval = ReadInt(Member(root, "Milisecond"));
  return true;
}

wxString lf::ReportLanguageCode(int systemLanguage) {
  // An unknown or default system language falls back to "en".
  if (systemLanguage == wxLANGUAGE_UNKNOWN || systemLanguage == wxLANGUAGE_DEFAULT) return "en";
  wxString canonical = wxLocale::GetLanguageCanonicalName(systemLanguage);
  if (canonical.empty()) return "en";
  int underscore = canonical.Find('_');
  // A name with an underscore gives the lower-cased part before it, so "fr_FR" gives "fr". A name
  // without an underscore is returned as it is, without lower-casing.
  if (underscore == wxNOT_FOUND) return canonical;
  return canonical.Left(underscore).Lower();
}
