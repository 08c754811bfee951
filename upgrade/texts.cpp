#include "upgrade/texts.h"

#include "common/text/cp737.h"

std::string start_message() { return to_cp737(" Αρχή αναβάθμισης"); }

std::string end_message() { return to_cp737(" Τέλος αναβάθμισης"); }

std::string kept_in_temporary_message(std::string_view file_name) {
  return " " + std::string(file_name) + to_cp737(" μένει στο _tmp: η αντιγραφή στη ρίζα απέτυχε");
}

std::string archives_left_message(std::string_view folder) {
  return to_cp737(" Τα ???.zip δεν σβήστηκαν: άκυρος φάκελος diefth ") + std::string(folder);
}

std::string release_not_recorded_message() {
  return to_cp737(" Η αναβάθμιση δεν ολοκληρώθηκε: η έκδοση δεν καταχωρήθηκε");
}
