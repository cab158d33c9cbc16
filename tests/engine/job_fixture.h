#pragma once
// A reset job with the libraries loaded and the log lines it produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/custom_ffmpeg.h"
#include "media/log_router.h"
#include "test_support.h"

// Exposes the library option sets and hook list to the tests.
class TTestJob : public TCustomFFmpeg {
 public:
  using TCustomFFmpeg::TCustomFFmpeg;
  AVCodecContext* CodecSet(int type) const { return ToolCodecSets_[type]; }
  AVFormatContext* FormatSet() const { return ToolFormatSet_; }
  SwsContext* ScalerSet() const { return ToolScalerSet_; }
  const std::vector<std::string>& Recorded() const { return RecordedOptions_; }
  const TFrameHookList* Hooks() const { return FrameHooks_.get(); }
};

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadConversionLibraries();
    TFFLogger& logger = TFFLogger::Get();
    logger.TriggerEventInMainThread = false;
    logger.SetLogLevel(llVerbose);
    // Lines come from the main thread and, unserialised with it, from coding threads.
    logger.OnLog = [this](void*, unsigned, TLogLevel level, const std::string& msg) {
      std::lock_guard guard(LinesLock);
      Lines.push_back({level, msg});
    };
    Job.Reset();
  }
  void TearDown() override { TFFLogger::Get().OnLog = nullptr; }

  bool Logged(const std::string& text, TLogLevel level) const {
    return std::any_of(Lines.begin(), Lines.end(), [&](const auto& line) {
      return line.second.find(text) != std::string::npos && line.first == level;
    });
  }
  bool Logged(const std::string& text) const {
    return std::any_of(Lines.begin(), Lines.end(), [&](const auto& line) {
      return line.second.find(text) != std::string::npos;
    });
  }
  // The message of the FFmpegException the option raises, or "" when it raises none.
  std::string Refusal(const std::string& name, const std::string& value) {
    try {
      Job.SetOption(name, value);
    } catch (const FFmpegException& error) {
      return error.what();
    }
    return "";
  }

  TTestJob Job{4};
  std::mutex LinesLock;
  std::vector<std::pair<TLogLevel, std::string>> Lines;  // read once the jobs are done
};
