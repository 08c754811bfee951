#include "common/install/install.h"

#include "common/records/record_channels.h"
#include "common/records/record_format.h"

namespace {

// Closes the channel on every way out, so that a failed lookup leaves no file open.
class ChannelGuard {
 public:
  explicit ChannelGuard(int channel) : channel_(channel) {}
  ~ChannelGuard() {
    try {
      close_file(channel_);
    } catch (...) {
      // A file open for reading has nothing to lose on closing.
    }
  }
  ChannelGuard(const ChannelGuard&) = delete;
  ChannelGuard& operator=(const ChannelGuard&) = delete;

 private:
  int channel_;
};

}  // namespace

std::string get_root() {
  open_file("path.dat", kRootChannel, FileMode::reading);
  ChannelGuard guard(kRootChannel);
  return read_field(kRootChannel);
}

Installation form_folders(const std::string& root) { return Installation{root, root + "_dat\\", root + "_tmp\\"}; }

Installation find_installation() { return form_folders(get_root()); }

void get_parameter(const std::string& data_folder, const std::string& key, std::string& result) {
  open_file(data_folder + "parambas.dat", kParameterChannel, FileMode::reading);
  ChannelGuard guard(kParameterChannel);
  std::string name, value, remark;
  while (!at_end(kParameterChannel)) {
    // The record is read whole before the name is compared: fields go in threes.
    read_field(kParameterChannel, name);
    read_field(kParameterChannel, value);
    read_field(kParameterChannel, remark);
    if (name == key) {
      result = value;
      break;
    }
  }
}
