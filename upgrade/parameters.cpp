#include "upgrade/parameters.h"

#include "common/console/console.h"
#include "common/install/install.h"
#include "common/records/record_channels.h"
#include "common/records/record_file_operations.h"
#include "common/records/record_format.h"
#include "upgrade/texts.h"

namespace {

constexpr int kReleaseChannel = 1;
constexpr int kParameterFileChannel = 1;
constexpr int kWorkChannel = 2;

}  // namespace

void update_parameters(const Installation& installation, const CommandRunner& run) {
  open_file(installation.temporary_file("elvorthm.tmp"), kReleaseChannel, FileMode::reading);
  const std::string release = read_field(kReleaseChannel);
  close_file(kReleaseChannel);

  set_parameter(installation, "ekdosi", release);

  std::string archive_folder;
  get_parameter(installation.data_folder, "diefth", archive_folder);
  const std::string line = "del " + command_path(archive_folder + "???.zip");
  check_command_length(line);
  // A value that could pipe or redirect the line names no folder, so no archive can be
  // lost by leaving the line out; the rest of the upgrade goes on, as after a "del" that
  // found nothing.
  if (holds_command_syntax(archive_folder)) {
    put_text(archives_left_message(archive_folder), true);
    return;
  }
  run(line);
}

void set_parameter(const Installation& installation, const std::string& name, const std::string& value) {
  const std::string parameter_file = installation.data_file("parambas.dat");
  const std::string work_file = installation.temporary_file("parambas.tmp");
  open_file(parameter_file, kParameterFileChannel, FileMode::reading);
  open_file(work_file, kWorkChannel, FileMode::writing, FileUse::new_copy);
  std::string record_name;
  std::string record_value;
  std::string remark;
  while (!at_end(kParameterFileChannel)) {
    read_field(kParameterFileChannel, record_name);
    read_field(kParameterFileChannel, record_value);
    read_field(kParameterFileChannel, remark);
    write_record(kWorkChannel, {record_name, record_name == name ? value : record_value, remark});
  }
  close_file(kWorkChannel);
  close_file(kParameterFileChannel);
  replace_file(work_file, parameter_file);
}
