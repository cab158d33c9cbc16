#pragma once
// Runs a whole job inline from a command-like list: {"-name", "value"} sets an option,
// {"-i", file} opens an input, any other word creates an output file.
#include <initializer_list>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "media_check.h"

class OutputPathJobTest : public JobTest {
 protected:
  // Builds the job from args and runs it on this thread. Fails the test when building fails.
  void Prepare(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg.size() > 1 && arg[0] == '-') {
        ASSERT_LT(i + 1, args.size()) << arg;
        const std::string name = arg.substr(1), value = args[++i];
        if (name == "i")
          ASSERT_TRUE(Job.OpenInputFile(value)) << Job.LastErrMsg;
        else
          ASSERT_NO_THROW(Job.SetOption(name, value)) << name;
      } else {
        ASSERT_GE(Job.OpenOutputFile(arg), 0) << Job.LastErrMsg;
      }
    }
  }
  // Prepares and runs; true when the job finished without an error.
  bool Run(const std::vector<std::string>& args) {
    Prepare(args);
    if (HasFatalFailure()) return false;
    Job.Start(false);
    return Job.Finished && !Job.ErrorOccurred;
  }

  TempDir Dir;
};
