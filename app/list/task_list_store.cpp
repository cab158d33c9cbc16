/*
 * Turns the conversion list into indented JSON and back. Two field visitors name each member of
 * the input and output records once; a Writer drives them when encoding and a Reader when
 * decoding, so both directions use the same keys. EncodeList writes a root object with a program
 * tag, the version and one object per row. DecodeList checks the tag, the version and the row
 * count before reading rows, and refuses the whole file at the first row that does not parse.
 */
#include "app/list/task_list_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace app {
namespace {

// Every field of both records, by name; adding a field to a record means adding it here.
template <typename Visit>
void InputFields(TInputOptions& r, Visit&& v) {
  v("FileName", r.FileName);
  v("FileFormat", r.FileFormat);
  v("StartTime", r.StartTime);
  v("ProgramID", r.ProgramID);
  v("ExtOptions", r.ExtOptions);
}

// These names are the JSON keys; the dotted Metadata names are flat keys of the output object, not
// nested objects.
template <typename Visit>
void OutputFields(TOutputOptions& r, Visit&& v) {
  v("FileName", r.FileName);
  v("FileFormat", r.FileFormat);
  v("PacketSize", r.PacketSize);
  v("MuxRate", r.MuxRate);
  v("MuxDelay", r.MuxDelay);
  v("MuxPreload", r.MuxPreload);
  v("AudioCodec", r.AudioCodec);
  v("AudioPreset", r.AudioPreset);
  v("DisableAudio", r.DisableAudio);
  v("AudioVolume", r.AudioVolume);
  v("AudioChannels", r.AudioChannels);
  v("AudioSampleRate", r.AudioSampleRate);
  v("AudioBitrate", r.AudioBitrate);
  v("AudioBitrateTolerance", r.AudioBitrateTolerance);
  v("AudioLanguage", r.AudioLanguage);
  v("AudioSync", r.AudioSync);
  v("AudioTag", r.AudioTag);
  v("VideoCodec", r.VideoCodec);
  v("VideoPreset", r.VideoPreset);
  v("DisableVideo", r.DisableVideo);
  v("FrameRate", r.FrameRate);
  v("FrameSize", r.FrameSize);
  v("FrameAspectRatio", r.FrameAspectRatio);
  v("CropTop", r.CropTop);
  v("CropBottom", r.CropBottom);
  v("CropLeft", r.CropLeft);
  v("CropRight", r.CropRight);
  v("GroupPictureSize", r.GroupPictureSize);
  v("VideoBitrate", r.VideoBitrate);
  v("VideoMaxRate", r.VideoMaxRate);
  v("VideoMinRate", r.VideoMinRate);
  v("VideoBitrateTolerance", r.VideoBitrateTolerance);
  v("VideoBufSize", r.VideoBufSize);
  v("VideoSync", r.VideoSync);
  v("VideoTag", r.VideoTag);
  v("VideoFilters", r.VideoFilters);
  v("VideoLanguage", r.VideoLanguage);
  v("SubtitleCodec", r.SubtitleCodec);
  v("SubtitlePreset", r.SubtitlePreset);
  v("DisableSubtitle", r.DisableSubtitle);
  v("SubtitleLanguage", r.SubtitleLanguage);
  v("InputSync", r.InputSync);
  v("CopyTimestamps", r.CopyTimestamps);
  v("StartTime", r.StartTime);
  v("RecordingTime", r.RecordingTime);
  v("Metadata.Timestamp", r.Metadata.Timestamp);
  v("Metadata.Year", r.Metadata.Year);
  v("Metadata.Track", r.Metadata.Track);
  v("Metadata.Title", r.Metadata.Title);
  v("Metadata.Author", r.Metadata.Author);
  v("Metadata.Rights", r.Metadata.Rights);
  v("Metadata.Comment", r.Metadata.Comment);
  v("Metadata.Album", r.Metadata.Album);
  v("Metadata.Genre", r.Metadata.Genre);
  v("TargetType", r.TargetType);
  v("TargetNorm", r.TargetNorm);
  v("FallbackNorm", r.FallbackNorm);
  v("CustomHook", r.CustomHook);
  v("Join", r.Join);
  v("ExtOptions", r.ExtOptions);
}

// The overload picked by each field's C++ type decides its JSON form: text, number or bool.
struct Writer {
  QJsonObject& Object;
  void operator()(const char* name, const std::string& value) {
    Object[name] = QString::fromStdString(value);
  }
  // 64-bit values as text: a JSON number cannot hold every one of them exactly.
  void operator()(const char* name, int64_t value) { Object[name] = QString::number(value); }
  void operator()(const char* name, int32_t value) { Object[name] = value; }
  void operator()(const char* name, float value) { Object[name] = static_cast<double>(value); }
  void operator()(const char* name, double value) { Object[name] = value; }
  void operator()(const char* name, bool value) { Object[name] = value; }
};

// Reads each field; a missing field or one of the wrong kind marks the whole record bad.
struct Reader {
  const QJsonObject& Object;
  QString Bad;
  // Keeps only the first failing name, so the message points at where reading first went wrong;
  // later fields are still read.
  bool Check(const char* name, bool ok) {
    if (!ok && Bad.isEmpty()) Bad = QString::fromLatin1(name);
    return ok;
  }
  void operator()(const char* name, std::string& value) {
    const QJsonValue v = Object.value(name);
    if (Check(name, v.isString())) value = v.toString().toStdString();
  }
  // Expects the text that Writer wrote: a plain JSON number here, such as 5, gives an empty string
  // from toString, so toLongLong fails and the field is bad.
  void operator()(const char* name, int64_t& value) {
    bool ok = false;
    const qlonglong n = Object.value(name).toString().toLongLong(&ok);
    if (Check(name, ok)) value = n;
  }
  // Only a whole number within int32 passes: 3.0 passes, 3.5 fails the cast comparison, and 3e10
  // fails the range test, which runs before the cast.
  void operator()(const char* name, int32_t& value) {
    const QJsonValue v = Object.value(name);
    const double d = v.toDouble();
    if (Check(name,
              v.isDouble() && d >= INT32_MIN && d <= INT32_MAX && d == static_cast<int32_t>(d)))
      value = static_cast<int32_t>(d);
  }
  void operator()(const char* name, float& value) {
    const QJsonValue v = Object.value(name);
    if (Check(name, v.isDouble())) value = static_cast<float>(v.toDouble());
  }
  void operator()(const char* name, double& value) {
    const QJsonValue v = Object.value(name);
    if (Check(name, v.isDouble())) value = v.toDouble();
  }
  void operator()(const char* name, bool& value) {
    const QJsonValue v = Object.value(name);
    if (Check(name, v.isBool())) value = v.toBool();
  }
};

// Clears ok on a missing or non-text value but never sets it, so one flag gathers the failures of
// several calls; the text returned is then empty.
QString Text(const QJsonObject& o, const char* name, bool& ok) {
  const QJsonValue v = o.value(name);
  if (!v.isString()) ok = false;
  return v.toString();
}

}  // namespace

QByteArray EncodeList(const std::vector<StoredRow>& rows) {
  QJsonArray array;
  for (const StoredRow& stored : rows) {
    QJsonObject input, output, row;
    // A copy, because the visitors take non-const references and rows is const.
    queue::TaskSlot slot = stored.Slot;
    InputFields(slot.Input, Writer{input});
    OutputFields(slot.Output, Writer{output});
    row["Source"] = stored.Row.Source;
    row["SourceFormat"] = stored.Row.SourceFormat;
    row["TargetFormat"] = stored.Row.TargetFormat;
    row["Time"] = stored.Row.Time;
    row["Progress"] = stored.Row.Progress;
    row["State"] = ui::StateKey(stored.Row.State);
    row["ToolTip"] = stored.Row.ToolTip;
    row["UnnumberedName"] = QString::fromStdString(slot.UnnumberedName);
    // An empty subfolder is left out; DecodeList reads a missing key as an empty subfolder.
    if (!slot.Subfolder.empty()) row["Subfolder"] = QString::fromStdString(slot.Subfolder);
    row["Input"] = input;
    row["Output"] = output;
    array.append(row);
  }
  QJsonObject root;
  root["Program"] = QStringLiteral("voderave conversion list");
  root["Version"] = kListFileVersion;
  root["Rows"] = array;
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<std::vector<StoredRow>> DecodeList(const QByteArray& text, QString* error) {
  auto fail = [&](const QString& why) -> std::optional<std::vector<StoredRow>> {
    if (error) *error = why;
    return std::nullopt;
  };
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
  if (parse.error != QJsonParseError::NoError || !doc.isObject())
    return fail(QStringLiteral("文件已损坏 (%1)").arg(parse.errorString()));
  const QJsonObject root = doc.object();
  if (root.value("Program").toString() != QStringLiteral("voderave conversion list"))
    return fail(QStringLiteral("不是转换列表文件"));
  // A missing or non-numeric version reads as -1, which never matches.
  if (root.value("Version").toInt(-1) != kListFileVersion)
    return fail(QStringLiteral("文件版本 %1 不是本程序的版本 %2")
                    .arg(root.value("Version").toVariant().toString())
                    .arg(kListFileVersion));
  const QJsonValue rowsValue = root.value("Rows");
  if (!rowsValue.isArray()) return fail(QStringLiteral("文件已损坏 (没有行)"));
  const QJsonArray array = rowsValue.toArray();
  // More rows than task slots are refused before any row is read.
  if (array.size() > TaskListController::kSlotCount)
    return fail(QStringLiteral("文件已损坏 (行数 %1 超过 %2)")
                    .arg(array.size())
                    .arg(TaskListController::kSlotCount));
  std::vector<StoredRow> rows;
  for (int i = 0; i < array.size(); ++i) {
    // A non-object entry gives an empty object, so ok starts false for it.
    const QJsonObject row = array.at(i).toObject();
    StoredRow stored;
    bool ok = array.at(i).isObject();
    stored.Row.Source = Text(row, "Source", ok);
    stored.Row.SourceFormat = Text(row, "SourceFormat", ok);
    stored.Row.TargetFormat = Text(row, "TargetFormat", ok);
    stored.Row.Time = Text(row, "Time", ok);
    const std::optional<ui::RowState> state = ui::StateFromStored(Text(row, "State", ok));
    if (state)
      stored.Row.State = *state;
    else
      ok = false;
    stored.Row.ToolTip = Text(row, "ToolTip", ok);
    // Progress never refuses a row: a missing or non-numeric value becomes -1, and 150 is clamped
    // to 100.
    stored.Row.Progress = std::clamp(row.value("Progress").toInt(-1), -1, 100);
    stored.Slot.UnnumberedName = Text(row, "UnnumberedName", ok).toStdString();
    // Rows of a folder add keep their subfolders (lists from before have none); only a path
    // below the output folder is taken.
    const QJsonValue subfolder = row.value("Subfolder");
    const QString below = subfolder.toString();
    // A value that is not text, an absolute path, or one with a ".." segment refuses the row;
    // "a/../../x" splits into a, .., .., x and is caught.
    ok = ok && (subfolder.isUndefined() || subfolder.isString()) && !below.startsWith('/') &&
         !below.split('/').contains(QStringLiteral(".."));
    stored.Slot.Subfolder = below.toStdString();
    InitInputOptions(stored.Slot.Input);
    InitOutputOptions(stored.Slot.Output);
    // A missing Input or Output key gives an empty object, so Bad names that record's first field.
    Reader input{row.value("Input").toObject(), {}};
    Reader output{row.value("Output").toObject(), {}};
    InputFields(stored.Slot.Input, input);
    OutputFields(stored.Slot.Output, output);
    // One bad row refuses the whole file, and so does an empty input FileName; the reason counts
    // rows from 1 and appends the first bad input and output names, e.g. "第 3 行: VideoCodec".
    if (!ok || !input.Bad.isEmpty() || !output.Bad.isEmpty() || stored.Slot.Input.FileName.empty())
      return fail(QStringLiteral("文件已损坏 (第 %1 行%2)")
                      .arg(i + 1)
                      .arg(input.Bad.isEmpty() && output.Bad.isEmpty()
                               ? QString()
                               : QStringLiteral(": ") + input.Bad + output.Bad));
    stored.Slot.State = queue::SlotState::Full;
    rows.push_back(std::move(stored));
  }
  return rows;
}

}  // namespace app
