// A file that cannot be added because the machine ran out of something (here: open files) is not
// called an unknown file: the refusal names the real cause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "component/zivavuzov.h"
#include "formats/add_file.h"
#include "formats/sheet_model.h"
#include "test_support.h"

using namespace formats;

TEST(MachineFaults, TooManyOpenFilesIsNotCalledAnUnknownFile) {
  LoadConversionLibraries();
  TempDir temp;
  const std::string clip = temp.File("clip.mp4");
  std::filesystem::copy_file(MediaFile("h264_aac.mp4"), clip);
  PendingTask task;
  ResetPendingTask(task);
  task.FormatType = 510;
  task.SourceFile = clip;
  OptionSheet sheet;
  sheet.PrepareForAdd(true);
  sheet.Fill(task, temp.Path(), std::nullopt);
  ASSERT_FALSE(sheet.Confirm(task).has_value());
  TZIvavuZOV component;
  AddFileRequest request;
  request.Source = clip;
  request.OutputFolder = temp.Path();
  ComponentAddSink sink(component);

  // Every descriptor this process may have is in use while the file is added.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> held;
  int highest = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) highest = fd;
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  const AddedFile added = AddFile(task, request, component.Probe(), sink);
  for (const int fd : held) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_EQ(added.Refusal, AddRefusal::OpenFailed);
  EXPECT_NE(AddRefusalText(added).find("打开的文件太多"), std::string::npos)
      << AddRefusalText(added);
  // With descriptors back, the same file is added.
  EXPECT_TRUE(AddFile(task, request, component.Probe(), sink)) << AddRefusalText(added);
}
