/*
 * Holds the fixed option data behind the sheet: the ten role descriptions, every named item list,
 * and one row per catalogue code. Each row picks a list and a default index for each of nine
 * roles, plus an extension, output tag, forced format, sheet target and audio-only flag.
 * Everything is constexpr with static storage, so the spans and pointers handed out stay valid for
 * the whole run and OptionSheet can keep views into them. Lookups go through RoleInfo,
 * FindFormatRow and FindItemList, and compile-time checks tie the row count and every default
 * index to the tables.
 */
#include "formats/sheet_tables.h"

#include <array>

namespace formats {
namespace {

// RoleInfo indexes this array directly by enum value, so entry order must follow the SheetRole
// numbering. The second field is the role's name as text, and the third is the label OptionSheet
// puts in front of its error messages, such as the unknown-label and unreadable-option texts. The
// last field is true for VE, VB, RS, FR and AS and false for the audio roles and VOL.
constexpr SheetRoleInfo kRoles[] = {
    {SheetRole::VE, "VE", "视频编码器：", true},   {SheetRole::VB, "VB", "视频比特率：", true},
    {SheetRole::RS, "RS", "视频分辨率：", true},   {SheetRole::FR, "FR", "视频帧率：", true},
    {SheetRole::AE, "AE", "音频编码器：", false},  {SheetRole::AB, "AB", "音频比特率：", false},
    {SheetRole::SR, "SR", "音频采样率：", false},  {SheetRole::CH, "CH", "声道设置：", false},
    {SheetRole::AS, "AS", "视频缩放模式：", true}, {SheetRole::VOL, "VOL", "音量调节：", false},
};
// Adding a SheetRole without an entry here fails the build, but a reordered entry does not, so
// order must be checked by hand.
static_assert(std::size(kRoles) == kSheetRoleCount);

// One named list: its items and the ItemList that names them.
#define VOD_LIST(name, ...)                            \
  constexpr const char* name##Items[] = {__VA_ARGS__}; \
  constexpr ItemList name{#name, name##Items};

// Each VOD_LIST(X, ...) defines XItems and a constexpr ItemList whose Name is the text "X", which
// is what FindItemList matches. Rows, kRefreshes and OptionSheet's selected index all store an
// item's position, so inserting or removing an item shifts every default after it. For example,
// with one entry added before "128" in AB1, the default 10 used by most rows would select "112"
// instead. Labels are compared as exact text elsewhere, so changing spelling or spaces changes
// which lookups succeed.
VOD_LIST(VE1, "WMV视频压缩器")
VOD_LIST(VE2, "ASF视频压缩器")
VOD_LIST(VE3, "MPEG4视频压缩器", "XviD 视频压缩器1", "XviD 视频压缩器2", "Divx 5 视频压缩器",
         "H263高清视频压缩器")
VOD_LIST(VE4, "Divx 5 视频压缩器", "MPEG4视频压缩器", "XviD 视频压缩器1", "XviD 视频压缩器2",
         "H264/AVC高清视频压缩器")
VOD_LIST(VE5, "Divx 5 视频压缩器", "MPEG4 视频压缩器", "XviD 视频压缩器1", "XviD 视频压缩器2",
         "Divx 视频压缩器", "Mjpeg 视频压缩器", "H264/AVC高清视频压缩器")
VOD_LIST(VE6, "MPEG视频压缩器")
VOD_LIST(VE7, "Divx 5 视频压缩器", "MPEG4 视频压缩器", "XviD 视频压缩器1", "XviD 视频压缩器2",
         "Divx 视频压缩器", "H264/AVC高清视频压缩器")
VOD_LIST(VE8, "XviD 视频压缩器1", "XviD 视频压缩器2", "Divx 5 视频压缩器", "MPEG4 视频压缩器",
         "Divx 视频压缩器", "H264/AVC高清视频压缩器")
VOD_LIST(VE9, "FLASH格式视频压缩器")
VOD_LIST(VE10, "FLV格式视频压缩器")
VOD_LIST(VE11, "PAL_DVD视频压缩器", "NTSC_DVD视频压缩器")
VOD_LIST(VE12, "MPEG4视频压缩器", "Divx 5 视频压缩器", "XviD 视频压缩器1", "XviD 视频压缩器2",
         "H264/AVC高清视频压缩器")
VOD_LIST(VE13, "MPEG4视频压缩器", "XviD 视频压缩器1", "XviD 视频压缩器2", "Divx 5 视频压缩器",
         "H264/AVC高清视频压缩器")
VOD_LIST(VE14, "该格式无视频")
VOD_LIST(VE15, "H264/AVC高清视频压缩器", "Divx 5 视频压缩器", "MPEG4 视频压缩器",
         "XviD 视频压缩器1", "XviD 视频压缩器2", "Divx 视频压缩器")
VOD_LIST(VE16, "QuickTime视频压缩器")
VOD_LIST(VE17, "H264/AVC高清视频压缩器", "Divx 5 视频压缩器", "MPEG4 视频压缩器",
         "XviD 视频压缩器1", "XviD 视频压缩器2", "Divx 视频压缩器", "Mjpeg 视频压缩器")
VOD_LIST(VE18, "MPEG4视频压缩器", "XviD 视频压缩器1", "XviD 视频压缩器2", "H264/AVC高清视频压缩器",
         "Divx 5 视频压缩器")
VOD_LIST(VE19, "RM视频压缩器1", "RM视频压缩器2")
VOD_LIST(VE20, "PAL_SVCD视频压缩器", "NTSC_SVCD视频压缩器")
VOD_LIST(VE21, "PAL_VCD视频压缩器", "NTSC_VCD视频压缩器")
VOD_LIST(VE22, "Mjpeg 视频压缩器")
VOD_LIST(VB1, "128 kbps(超低质量)", "288 kbps(低质量)", "528 kbps(中等质量)", "816 kbps(高质量)",
         "1000 kbps(高质量)", "1200 kbps(很高质量)", "1600 kbps(极高质量)", "1800 kbps(极高质量)",
         "2000 kbps(极高质量)")
VOD_LIST(VB2, "128 kbps(超低质量)", "288 kbps(低质量)", "528 kbps(中等质量)", "816 kbps(高质量)",
         "1200 kbps(很高质量)", "1600 kbps(极高质量)", "1800 kbps(极高质量)", "2000 kbps(极高质量)")
VOD_LIST(VB3, "8 kbps", "16 kbps", "24 kbps", "32 kbps", "48 kbps", "56 kbps", "64 kbps", "80 kbps",
         "96 kbps", "128 kbps", "160 kbps", "192 kbps", "256 kbps", "320 kbps", "384 kbps")
VOD_LIST(VB4, "192 kbps (超低质量)", "384 kbps (低质量)", "528 kbps (中等质量)",
         "600 kbps (中等质量)", "768 kbps (高质量)", "816 kbps (高质量)", "1000 kbps (很高质量)",
         "1200 kbps (很高质量)", "1500 kbps (很高质量)", "1800 kbps(极高质量)",
         "2000 kbps(极高质量)", "2500 kbps(极高质量)", "3000 kbps(极高质量)")
VOD_LIST(VB5, "192 kbps (超低质量)", "384 kbps (低质量)", "528 kbps (中等质量)",
         "600 kbps (中等质量)", "768 kbps (高质量)", "816 kbps (高质量)", "1000 kbps (很高质量)",
         "1200 kbps (很高质量)", "1500 kbps (很高质量)", "1800 kbps(极高质量)",
         "2000 kbps(极高质量)")
VOD_LIST(VB6, "216 kbps(超低质量)", "384 kbps(低质量)", "512 kbps(中等质量)", "768 kbps(高质量)",
         "1200 kbps(高质量)", "1500 kbps(很高质量)", "1800 kbps(很高质量)")
VOD_LIST(VB7, "192 kbps (超低质量)", "384 kbps (低质量)", "600 kbps (中等质量)",
         "768 kbps (高质量)", "1000 kbps (很高质量)", "1200 kbps (很高质量)",
         "1500 kbps (很高质量)", "1800 kbps(极高质量)", "2000 kbps(极高质量)",
         "2500 kbps(极高质量)", "3000 kbps(极高质量)")
VOD_LIST(VB8, "192 kbps (超低质量)", "384 kbps (低质量)", "600 kbps (中等质量)",
         "768 kbps (高质量)", "1000 kbps (很高质量)", "1200 kbps (很高质量)",
         "1500 kbps (很高质量)", "1800 kbps(极高质量)", "2000 kbps(极高质量)")
VOD_LIST(VB9, "216 kbps(超低质量)", "384 kbps(低质量)", "512 kbps(中等质量)", "768 kbps(高质量)",
         "1500 kbps(很高质量)")
VOD_LIST(VB10, "无")
VOD_LIST(VB11, "128 kbps(超低质量)", "288 kbps(低质量)", "528 kbps(中等质量)", "816 kbps(高质量)",
         "1000 kbps(高质量)", "1200 kbps(很高质量)", "1600 kbps(极高质量)", "1800 kbps(极高质量)",
         "2000 kbps(极高质量)", "2500 kbps(极高质量)", "3000 kbps(极高质量)")
VOD_LIST(VB12, "768 kbps (高质量)", "816 kbps (高质量)", "1000 kbps (很高质量)",
         "1200 kbps (很高质量)", "1500 kbps (很高质量)", "1800 kbps(极高质量)",
         "2000 kbps(极高质量)", "2500 kbps(极高质量)", "3000 kbps(极高质量)", "3500 kbps(极高质量)")
VOD_LIST(VB13, "128 kbps(超低质量)", "288 kbps(低质量)", "528 kbps(中等质量)", "816 kbps(高质量)",
         "1200 kbps(很高质量)", "1600 kbps(极高质量)", "1800 kbps(极高质量)", "2000 kbps(极高质量)",
         "2500 kbps(极高质量)", "3000 kbps(极高质量)")
VOD_LIST(VB14, "192 kbps (超低质量)", "384 kbps (低质量)", "528 kbps (中等质量)",
         "600 kbps (中等质量)", "768 kbps (高质量)", "816 kbps (高质量)", "1000 kbps (很高质量)",
         "1200 kbps (很高质量)", "1500 kbps (很高质量)", "1800 kbps(极高质量)",
         "2000 kbps(极高质量)", "2500 kbps(极高质量)", "3000 kbps(极高质量)", "3500 kbps(极高质量)")
VOD_LIST(VB15, "128 kbps(超低质量)", "288 kbps(低质量)", "528 kbps(中等质量)", "816 kbps(高质量)",
         "1000 kbps(高质量)", "1200 kbps(很高质量)", "1600 kbps(极高质量)", "1800 kbps(极高质量)",
         "2000 kbps(极高质量)", "2500 kbps(极高质量)", "3000 kbps(极高质量)", "3500 kbps(极高质量)",
         "4000 kbps(极高质量)")
VOD_LIST(VB16, "216 kbps(超低质量)", "384 kbps(低质量)", "512 kbps(中等质量)", "768 kbps(高质量)",
         "1000 kbps(很高质量)", "1200 kbps(很高质量)", "1400 kbps(很高质量)", "1500 kbps(很高质量)",
         "1600 kbps(极高质量)", "1800 kbps(极高质量)", "2000 kbps(极高质量)", "2500 kbps(极高质量)")
VOD_LIST(VB17, "128 kbps(超低质量)", "288 kbps(低质量)", "528 kbps(低质量)", "816 kbps(低质量)",
         "1200 kbps(一般质量)", "1600 kbps(一般质量)", "1800 kbps(一般质量)", "2000 kbps(中等质量)",
         "3000 kbps(高质量)", "4000 kbps(高质量)", "5000 kbps(极高质量)", "6000 kbps(极高质量)",
         "7000 kbps(极高质量)", "8000 kbps(极高质量)", "9000 kbps(极高质量)")
VOD_LIST(RS1, "保持原分辨率", "176*144", "240*176", "320*240", "352*240", "352*288", "384*288",
         "480*480", "480*576", "640*368", "640*480", "704*480", "704*576", "720*480", "720*576",
         "1280*720")
VOD_LIST(RS2, "112*96", "128*96", "160*112", "160*120", "176*144", "192*144", "208*176", "220*176",
         "320*208", "320*224", "320*240")
VOD_LIST(RS3, "保持原分辨率", "176*144", "240*176", "320*240", "352*240", "352*288", "384*288",
         "480*480", "480*576", "640*368", "640*480", "704*480", "704*576", "720*480", "720*576",
         "1024*768", "1280*720", "1280*1024", "1600*1024", "1600*1200", "1920*1080", "1920*1200",
         "1920*1600", "2048*1536", "2560*1600")
VOD_LIST(RS4, "保持原分辨率", "176*144", "240*176", "320*240", "352*240", "352*288", "384*288",
         "480*480", "480*576", "640*368", "640*480", "704*480", "704*576", "720*480", "720*576",
         "1280*720", "1920*1080")
VOD_LIST(RS5, "128*96", "176*144", "160*120", "320*240", "352*288", "368*208", "640*480")
VOD_LIST(RS6, "640*480", "720*480", "720*576", "960*540", "1280*720")
VOD_LIST(RS7, "保持原分辨率", "128*96", "176*144", "160*120", "320*240", "352*288", "368*208",
         "480*320", "480*368", "512*384", "640*480", "704*480", "704*576", "720*480", "720*576",
         "1024*768", "1280*720", "1280*1024", "1600*1024", "1600*1200", "1920*1080", "1920*1200",
         "1920*1600", "2048*1536", "2560*1600")
VOD_LIST(RS8, "320*240 (PSP所有固件版本适用)", "368*208 (PSP 2.0或更高固件版本适用)",
         "480*272  (PSP 3.03或更高固件版本适用)", "720*480  (PSP 3.4或更高固件版本适用)")
VOD_LIST(RS9, "无")
VOD_LIST(RS10, "保持原分辨率", "1024*768", "1280*720", "1280*1024", "1600*1024", "1600*1200",
         "1920*1080", "1920*1200", "1920*1600", "2048*1536", "2560*1600", "3656*2664", "4096*3112")
VOD_LIST(RS11, "保持原分辨率", "640*480", "704*480", "704*576", "720*480", "720*576", "1024*768",
         "1280*720", "1280*1024", "1600*1024", "1600*1200", "1920*1080", "1920*1200", "1920*1600",
         "2048*1536", "2560*1600")
VOD_LIST(RS12, "保持原分辨率", "1024*768", "1280*720", "1280*1024", "1600*1024", "1600*1200",
         "1920*1080", "1920*1200", "1920*1600", "2048*1536", "2560*1600")
VOD_LIST(RS13, "320*240 (PSP所有固件版本适用)", "368*208 (PSP 2.0或更高固件版本适用)",
         "480*272  (PSP 3.03或更高固件版本适用)", "640*480  (PSP 3.03或更高固件版本适用)",
         "720*480  (标清SD格式)", "1280*720  (高清晰HD格式)", "1920*1080  (高清晰HD格式)")
VOD_LIST(FR1, "保持原帧速率", "10.00", "13.00", "15.00", "18.00", "20.00", "23.00", "23.97",
         "24.00", "25.00", "29.97", "30.00")
VOD_LIST(FR2, "1", "2", "3", "5", "10", "12", "15")
// MP4 takes any rate: the source's own is offered last (the rows' defaults stay where they were).
VOD_LIST(FR3, "10", "12", "15", "20", "23.98", "24", "25", "29.97", "30", "保持原帧速率")
VOD_LIST(FR4, "保持原帧速率", "10.00", "13.00", "15.00", "18.00", "20.00", "23.00", "23.97",
         "24.00", "25.00", "30.00")
VOD_LIST(FR5, "15.00", "23.98", "25", "29.97", "30.00")
VOD_LIST(FR6, "15.00", "23.98", "29.97")
VOD_LIST(FR7, "无")
VOD_LIST(FR8, "20.00", "23.97", "23.98", "24.00", "25.00", "29.97", "30.00")
VOD_LIST(AE1, "WMV音频编码器")
VOD_LIST(AE2, "ASF音频编码器1", "ASF音频编码器2")
VOD_LIST(AE3, "AAC音频编码器")
VOD_LIST(AE4, "MP3音频编码器", "Flac音频编码器", "AAC音频编码器", "AC3音频编码器")
VOD_LIST(AE5, "MP2音频编码器", "MP3音频编码器", "Flac音频编码器", "AAC音频编码器", "AC3音频编码器")
VOD_LIST(AE6, "MP3音频编码器")
VOD_LIST(AE7, "WMA音频编码器")
VOD_LIST(AE8, "WAVE音频编码器")
VOD_LIST(AE9, "AAC音频编码器", "MP3音频编码器", "Flac音频编码器", "AC3音频编码器")
VOD_LIST(AE10, "AAC音频编码器", "MP3音频编码器")
VOD_LIST(AE11, "自动音频编码器")
VOD_LIST(AE12, "AC3音频编码器")
VOD_LIST(AE13, "OGG音频编码器")
VOD_LIST(AE14, "MP2音频编码器")
VOD_LIST(AE15, "Flac音频编码器")
VOD_LIST(AE16, "RM音频编码器")
VOD_LIST(AE17, "AMR音频编码器")
VOD_LIST(AB1, "16", "24", "32", "40", "48", "56", "64", "80", "96", "112", "128", "144", "160",
         "192", "224", "256", "320")
VOD_LIST(AB2, "5", "6", "7", "8", "10", "12")
VOD_LIST(AB3, "64", "96", "128")
VOD_LIST(AB4, "64", "96", "128", "144", "160", "192", "224", "256", "320")
VOD_LIST(AB5, "自动音频比特率")
VOD_LIST(AB6, "4.75", "5.15", "5.9", "6.7", "7.4", "7.95", "10.2", "12.2")
VOD_LIST(SR1, "11025", "22050", "44100", "48000")
VOD_LIST(SR2, "8000")
VOD_LIST(SR3, "11025", "16000", "22050", "32000", "44100", "48000")
VOD_LIST(SR4, "11025", "22050", "32000", "44100", "48000")
VOD_LIST(SR5, "11025", "22050", "44100")
VOD_LIST(SR6, "24000")
VOD_LIST(SR7, "24000", "32000", "44100", "48000")
VOD_LIST(SR8, "44100", "48000")
VOD_LIST(SR9, "自动音频采样率")
VOD_LIST(CH1, "立体声", "单声道")
VOD_LIST(CH2, "单声道")
VOD_LIST(AS1, "普通视频4:3模式", "宽屏视频16:9模式")
VOD_LIST(AS2, "无")
VOD_LIST(VOL, "无声音", "音量降低90%", "音量降低80%", "音量降低70%", "音量降低60%", "音量降低50%",
         "音量降低40%", "音量降低30%", "音量降低20%", "音量降低10%", "音量保持不变", "音量增加10%",
         "音量增加20%", "音量增加30%", "音量增加40%", "音量增加50%", "音量增加60%", "音量增加70%",
         "音量增加80%", "音量增加90%", "音量增加1倍", "音量增加1.5倍", "音量增加2倍", "音量增加3倍",
         "音量增加4倍", "音量增加5倍", "音量增加6倍", "音量增加7倍")

// Frame sizes offered for MPEG-4, H.263 and DivX on the phone formats 100 and 101.
VOD_LIST(BasicFrameSizes, "128*96", "176*144", "352*288", "740*567")

#undef VOD_LIST

constexpr const ItemList* kNamedLists[] = {
    &VE1,  &VE2,  &VE3,  &VE4,  &VE5,  &VE6,  &VE7,  &VE8,  &VE9,  &VE10, &VE11, &VE12, &VE13,
    &VE14, &VE15, &VE16, &VE17, &VE18, &VE19, &VE20, &VE21, &VE22, &VB1,  &VB2,  &VB3,  &VB4,
    &VB5,  &VB6,  &VB7,  &VB8,  &VB9,  &VB10, &VB11, &VB12, &VB13, &VB14, &VB15, &VB16, &VB17,
    &RS1,  &RS2,  &RS3,  &RS4,  &RS5,  &RS6,  &RS7,  &RS8,  &RS9,  &RS10, &RS11, &RS12, &RS13,
    &FR1,  &FR2,  &FR3,  &FR4,  &FR5,  &FR6,  &FR7,  &FR8,  &AE1,  &AE2,  &AE3,  &AE4,  &AE5,
    &AE6,  &AE7,  &AE8,  &AE9,  &AE10, &AE11, &AE12, &AE13, &AE14, &AE15, &AE16, &AE17, &AB1,
    &AB2,  &AB3,  &AB4,  &AB5,  &AB6,  &SR1,  &SR2,  &SR3,  &SR4,  &SR5,  &SR6,  &SR7,  &SR8,
    &SR9,  &CH1,  &CH2,  &AS1,  &AS2,  &VOL,
};

// Pairs a list with its default index for one row slot. In each row the nine choices follow the
// SheetRole order VE, VB, RS, FR, AE, AB, SR, CH, AS, because OptionSheet::Fill casts the slot
// position to a role; volume has no slot and always takes kVolumeDefault. Example: row 509 starts
// VE on index 1 of VE4 ("MPEG4视频压缩器"), AB on index 10 of AB1 ("128") and SR on index 4 of SR3
// ("44100"). The table below must keep 82 rows or its static_assert fails.
constexpr ListChoice L(const ItemList& list, int index) { return {&list, index}; }

// One row per catalogue code: extension, tag, list/default of VE VB RS FR AE AB SR CH AS, then
// ForceFormat, SheetTarget and audio-only.
// clang-format off
constexpr FormatRow kRows[] = {
    {500, ".wmv", "", {L(VE1, 0), L(VB1, 4), L(RS1, 0), L(FR1, 9), L(AE1, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {501, ".wmv", "", {L(VE1, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE1, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {502, ".wmv", "", {L(VE1, 0), L(VB2, 3), L(RS1, 10), L(FR1, 9), L(AE1, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {503, ".wmv", "", {L(VE1, 0), L(VB1, 5), L(RS1, 15), L(FR1, 10), L(AE1, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {504, ".wmv", "", {L(VE1, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE1, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {505, ".wmv", "", {L(VE1, 0), L(VB1, 4), L(RS1, 13), L(FR1, 11), L(AE1, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {506, ".asf", "", {L(VE2, 0), L(VB2, 3), L(RS1, 0), L(FR1, 9), L(AE2, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {507, ".asf", "", {L(VE2, 0), L(VB2, 4), L(RS1, 15), L(FR1, 10), L(AE2, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {508, ".3gp", "", {L(VE3, 0), L(VB3, 9), L(RS2, 4), L(FR2, 5), L(AE3, 0), L(AB2, 5), L(SR2, 0), L(CH2, 0), L(AS1, 0)}, "", "", false},
    {509, ".mp4", "", {L(VE4, 1), L(VB4, 7), L(RS3, 15), L(FR3, 6), L(AE4, 2), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {510, ".avi", "", {L(VE5, 0), L(VB2, 3), L(RS1, 0), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {511, ".mpg", "", {L(VE6, 0), L(VB2, 2), L(RS1, 3), L(FR4, 9), L(AE5, 0), L(AB1, 10), L(SR4, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {512, ".avi", "", {L(VE7, 5), L(VB2, 4), L(RS4, 15), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {513, ".avi", "", {L(VE8, 0), L(VB2, 3), L(RS1, 0), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {514, ".mp4", "", {L(VE4, 1), L(VB5, 6), L(RS4, 0), L(FR3, 6), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {515, ".swf", "", {L(VE9, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR5, 1), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {516, ".flv", "", {L(VE10, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR5, 1), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {517, ".mpg", "", {L(VE11, 0), L(VB2, 4), L(RS1, 13), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR1, 2), L(CH1, 0), L(AS1, 0)}, "", "dvd", false},
    {518, ".mp4", "", {L(VE4, 4), L(VB5, 7), L(RS4, 15), L(FR3, 6), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {519, ".mp4", "", {L(VE4, 0), L(VB5, 3), L(RS5, 3), L(FR3, 6), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {520, ".mp4", ".psp.mp4", {L(VE12, 0), L(VB6, 4), L(RS6, 2), L(FR5, 4), L(AE3, 0), L(AB3, 2), L(SR6, 0), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {521, ".mp4", ".ipod.mp4", {L(VE13, 0), L(VB7, 4), L(RS7, 11), L(FR3, 6), L(AE3, 0), L(AB3, 2), L(SR7, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {522, ".mp4", ".ipod.mp4", {L(VE13, 0), L(VB8, 2), L(RS5, 3), L(FR3, 6), L(AE3, 0), L(AB3, 2), L(SR7, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {523, ".mp4", ".psp.mp4", {L(VE12, 0), L(VB9, 2), L(RS8, 0), L(FR6, 2), L(AE3, 0), L(AB3, 2), L(SR6, 0), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {524, ".mkv", "", {L(VE13, 0), L(VB2, 3), L(RS1, 0), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR5, 1), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {525, ".mp3", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE6, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {526, ".wma", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE7, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {527, ".wav", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE8, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {100, ".avi", "", {L(VE7, 0), L(VB11, 4), L(RS3, 0), L(FR1, 9), L(AE9, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {101, ".avi", "", {L(VE15, 0), L(VB11, 6), L(RS3, 0), L(FR1, 0), L(AE9, 0), L(AB1, 13), L(SR3, 5), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {102, ".mp4", "", {L(VE4, 1), L(VB4, 6), L(RS3, 11), L(FR3, 6), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {103, ".avi", "", {L(VE7, 1), L(VB11, 5), L(RS3, 0), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {104, ".mp4", "", {L(VE4, 1), L(VB4, 7), L(RS3, 15), L(FR3, 6), L(AE4, 2), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {105, ".mp4", "", {L(VE4, 1), L(VB12, 5), L(RS3, 20), L(FR3, 7), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {106, ".mov", "", {L(VE16, 0), L(VB11, 4), L(RS3, 0), L(FR1, 0), L(AE10, 0), L(AB1, 10), L(SR1, 1), L(CH1, 0), L(AS1, 1)}, "mov", "", false},
    {107, ".mkv", "", {L(VE13, 0), L(VB13, 4), L(RS3, 0), L(FR1, 0), L(AE4, 2), L(AB1, 10), L(SR5, 1), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {108, ".avi", "", {L(VE15, 0), L(VB11, 6), L(RS3, 0), L(FR1, 0), L(AE4, 2), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {109, ".mp4", "", {L(VE4, 1), L(VB4, 7), L(RS3, 0), L(FR3, 6), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {110, ".avi", "", {L(VE15, 3), L(VB11, 7), L(RS3, 17), L(FR1, 11), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {111, ".mp4", "", {L(VE4, 4), L(VB4, 7), L(RS3, 15), L(FR3, 6), L(AE9, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {112, ".mp4", "", {L(VE4, 1), L(VB4, 7), L(RS3, 15), L(FR3, 6), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {113, ".mp4", "", {L(VE4, 4), L(VB14, 9), L(RS3, 20), L(FR3, 8), L(AE9, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {114, ".avi", "", {L(VE15, 1), L(VB11, 6), L(RS3, 20), L(FR1, 10), L(AE9, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {115, ".avi", "", {L(VE15, 2), L(VB15, 6), L(RS10, 12), L(FR1, 10), L(AE9, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {116, ".mp4", "", {L(VE4, 1), L(VB4, 8), L(RS11, 0), L(FR3, 6), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {117, ".mkv", "", {L(VE13, 4), L(VB13, 5), L(RS12, 6), L(FR1, 0), L(AE9, 0), L(AB1, 10), L(SR5, 1), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {118, ".mp4", "", {L(VE4, 2), L(VB4, 7), L(RS3, 15), L(FR3, 7), L(AE4, 2), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {119, ".avi", "", {L(VE17, 4), L(VB11, 6), L(RS3, 17), L(FR1, 10), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 1)}, "", "", false},
    {1, ".avi", "", {L(VE5, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {2, ".avi", "", {L(VE5, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {3, ".avi", "", {L(VE5, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {4, ".mp4", ".psp.mp4", {L(VE12, 0), L(VB9, 2), L(RS8, 0), L(FR6, 2), L(AE3, 0), L(AB3, 2), L(SR6, 0), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {5, ".mp4", ".psp.mp4", {L(VE18, 0), L(VB16, 3), L(RS13, 4), L(FR8, 5), L(AE3, 0), L(AB3, 2), L(SR7, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {6, ".mp4", ".ipod.mp4", {L(VE13, 0), L(VB8, 2), L(RS5, 3), L(FR3, 6), L(AE3, 0), L(AB3, 2), L(SR7, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {7, ".mp4", ".ipod.mp4", {L(VE13, 0), L(VB8, 2), L(RS5, 3), L(FR3, 6), L(AE3, 0), L(AB3, 2), L(SR7, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {8, ".mp4", ".ipod.mp4", {L(VE13, 0), L(VB8, 2), L(RS5, 3), L(FR3, 6), L(AE3, 0), L(AB3, 2), L(SR7, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {9, ".mp4", ".ipod.mp4", {L(VE13, 0), L(VB8, 2), L(RS5, 3), L(FR3, 6), L(AE3, 0), L(AB3, 2), L(SR7, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {10, ".mp4", "", {L(VE13, 0), L(VB5, 3), L(RS5, 3), L(FR3, 6), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {11, ".mp4", "", {L(VE13, 4), L(VB8, 2), L(RS5, 3), L(FR3, 6), L(AE4, 0), L(AB4, 2), L(SR8, 1), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {12, ".mp4", "", {L(VE13, 0), L(VB5, 3), L(RS5, 3), L(FR3, 6), L(AE4, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {13, ".swf", "", {L(VE9, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR5, 1), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {14, ".flv", "", {L(VE10, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR5, 1), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {15, ".rm", "", {L(VE19, 0), L(VB2, 2), L(RS1, 0), L(FR1, 0), L(AE11, 0), L(AB5, 0), L(SR9, 0), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {16, ".mkv", "", {L(VE13, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR5, 1), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {17, ".mov", "", {L(VE16, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE9, 0), L(AB1, 10), L(SR1, 1), L(CH1, 0), L(AS1, 0)}, "mov", "", false},
    {18, ".mpg", "", {L(VE6, 0), L(VB2, 2), L(RS1, 3), L(FR4, 9), L(AE5, 0), L(AB1, 10), L(SR4, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {19, ".mpg", "", {L(VE11, 0), L(VB2, 2), L(RS1, 13), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR1, 2), L(CH1, 0), L(AS1, 0)}, "", "dvd", false},
    {20, ".mpg", "", {L(VE20, 0), L(VB2, 2), L(RS1, 7), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "svcd", false},
    {21, ".mpg", "", {L(VE21, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE4, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "vcd", false},
    {22, ".wmv", "", {L(VE1, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE1, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {23, ".asf", "", {L(VE2, 0), L(VB2, 2), L(RS1, 3), L(FR1, 9), L(AE2, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {24, ".avi", "", {L(VE22, 0), L(VB17, 8), L(RS1, 3), L(FR1, 0), L(AE6, 0), L(AB1, 10), L(SR3, 4), L(CH1, 0), L(AS1, 0)}, "", "", false},
    {200, ".mp3", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE6, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {201, ".wma", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE7, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {202, ".wav", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE8, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {203, ".m4a", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE3, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {204, ".ac3", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE12, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {205, ".ogg", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE13, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {206, ".mp2", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE14, 0), L(AB1, 10), L(SR4, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {207, ".flac", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE15, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {208, ".rm", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE16, 0), L(AB1, 10), L(SR1, 3), L(CH1, 0), L(AS2, 0)}, "", "", true},
    {209, ".amr", "", {L(VE14, 0), L(VB10, 0), L(RS9, 0), L(FR7, 0), L(AE17, 0), L(AB6, 4), L(SR2, 0), L(CH2, 0), L(AS2, 0)}, "", "", true},
};
// clang-format on
static_assert(std::size(kRows) == 82);

// Evaluated at compile time by the static_assert below. Every row default must index inside its
// own list, so shortening a list that a row points near the end of breaks the build instead of
// leaving a sheet with an empty selection. Example: row 503 selects RS1 index 15, the last of its
// sixteen items, so dropping any RS1 item makes this return false. Only row defaults and
// kVolumeDefault are checked here, not the indices in the sheet's refresh table.
constexpr bool DefaultsInRange() {
  // Walks 82 rows of nine slots each, 738 checks in all, none at run time.
  for (const FormatRow& row : kRows)
    for (const ListChoice& choice : row.Lists)
      if (choice.Default < 0 || static_cast<size_t>(choice.Default) >= choice.List->Items.size())
        return false;
  // Volume is checked separately because rows have no volume slot; VOL holds 28 items, so the
  // default must be below 28.
  return static_cast<size_t>(kVolumeDefault) < VOL.Items.size();
}
// Because any out-of-range default stops compilation, Fill can install row defaults without
// checking them.
static_assert(DefaultsInRange());

}  // namespace

// No bounds check: the role value is used as an index, so only values below kSheetRoleCount are
// valid, and the entry returned is right only while kRoles keeps enum order. The reference points
// into static storage and stays valid.
const SheetRoleInfo& RoleInfo(SheetRole role) { return kRoles[static_cast<size_t>(role)]; }

// All ten role entries in enum order, for callers that walk every role.
std::span<const SheetRoleInfo> SheetRoles() { return kRoles; }

// Rows in table order, which runs in blocks 500–527, 100–119, 1–24 and 200–209, so callers that
// need code order must sort. The audio-only rows (525–527 and 200–209) fill their video slots with
// the one-item lists VE14, VB10, RS9, FR7 and AS2, so each video role still has exactly one
// selectable item.
std::span<const FormatRow> FormatRows() { return kRows; }

// Linear scan that returns the first row whose code matches; the codes in the table are distinct,
// so at most one can match. An unknown code returns nullptr, in which case Fill leaves every list
// empty and Confirm returns kChooseFormatMessage.
const FormatRow* FindFormatRow(int code) {
  for (const FormatRow& row : kRows)
    if (row.Code == code) return &row;
  // Callers must test the result; Fill dereferences row_ only after checking it.
  return nullptr;
}

// Every list that can be reached by name. BasicFrameSizes is defined but left out, so FindItemList
// never returns it and it is reached only through BasicFrameSizeList.
std::span<const ItemList* const> ItemLists() { return kNamedLists; }

// Matches the stringized macro name exactly and case-sensitively, e.g. "VB17" finds the list
// MjpegBitRateList returns, while "vb17" or "VB017" give nullptr. The first match in kNamedLists
// wins, and the names are unique because each comes from a distinct identifier.
const ItemList* FindItemList(std::string_view name) {
  // Compares text, since the string_view is compared with the stored C string.
  for (const ItemList* list : kNamedLists)
    if (name == list->Name) return list;
  // Unknown names fall through to nullptr, so callers must check before use.
  return nullptr;
}

// The volume list for every format; Fill installs it with kVolumeDefault after the nine row slots.
const ItemList& VolumeList() { return VOL; }
// Replacement VB list for codes 1–3 when the Mjpeg encoder is chosen; kRefreshes selects index 8,
// "3000 kbps(高质量)".
const ItemList& MjpegBitRateList() { return VB17; }
// Replacement VB list for codes 1–3 when an encoder from the MPEG-4 family array is chosen; index
// 2 gives "528 kbps(中等质量)", the same default those rows start with.
const ItemList& CommonBitRateList() { return VB2; }
// Replacement RS list on codes 100 and 101 for the encoders in kSmallPhoneEncoders; index 4 gives
// "176*144".
const ItemList& SmallFrameSizeList() { return RS2; }
// Replacement RS list on codes 100 and 101 for the encoders in kBasicPhoneEncoders; index 1 also
// gives "176*144", so either swap leaves that size selected.
const ItemList& BasicFrameSizeList() { return BasicFrameSizes; }

}  // namespace formats
