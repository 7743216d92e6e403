// Root may open any file and write into any folder whatever its mode bits. Dropping the two
// capabilities that allow it (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from this thread's
// effective set makes root meet the mode bits as anyone does, so that an unreadable file or a
// read-only folder fails for the tests run as root too. For other users it changes nothing.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

inline void setFileAccessOverride(bool on) {
  if (::geteuid() != 0) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
  const std::uint32_t bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  data[0].effective =
      on ? data[0].effective | (data[0].permitted & bits) : data[0].effective & ~bits;
  ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

// The override is back when this goes, whoever took it away.
struct FileAccessOverrideBack {
  FileAccessOverrideBack() = default;
  FileAccessOverrideBack(const FileAccessOverrideBack&) = delete;
  FileAccessOverrideBack& operator=(const FileAccessOverrideBack&) = delete;
  ~FileAccessOverrideBack() { setFileAccessOverride(true); }
};

// For as long as this lives, the override is off.
struct WithoutFileAccessOverride : FileAccessOverrideBack {
  WithoutFileAccessOverride() { setFileAccessOverride(false); }
};
