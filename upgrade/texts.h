#pragma once
// The upgrade program's texts, in code page 737.

#include <string>
#include <string_view>

/// " Αρχή αναβάθμισης", 17 bytes.
std::string start_message();
/// " Τέλος αναβάθμισης", 18 bytes.
std::string end_message();
/// Shown where a release file stays in the temporary folder because the root does not
/// hold a copy of it: " talvenor.exe μένει στο _tmp: η αντιγραφή στη ρίζα απέτυχε".
std::string kept_in_temporary_message(std::string_view file_name);
/// Shown where the archives are not deleted because `diefth` is no folder name.
std::string archives_left_message(std::string_view folder);
/// Shown where a program file of the release was not installed, before the report: the
/// release is not recorded and its archives stay, so that the upgrade can run again.
std::string release_not_recorded_message();
