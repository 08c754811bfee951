#pragma once
// Deleting, renaming and replacing record files by their DOS names. Every failure
// throws BasicError with the system's message.

#include <string_view>

/// Deletes the files that `dos_name` matches (* and ? in its last component, letters in
/// either case), but never a folder or a hidden file. Refuses before any file goes: no
/// match (also for a missing folder) is "File not found", a match that is open "File
/// already open", one that is read-only "Path/File access error".
///
/// Deleting and renaming belong to the record layer's contract: the system's record
/// files support both, and the tests hold them to it, although neither program calls
/// them today (a data file is put in place by replace_file).
void delete_files(std::string_view dos_name);
/// Gives a file a new name, in the same or another folder of one drive. Neither name may
/// hold wildcards and the new one must not exist; a refusal of the host that no message
/// of its own names is "Illegal function call".
void rename_file(std::string_view old_dos_name, std::string_view new_dos_name);

/// Puts a finished temporary file in place of a data file without a moment in which
/// the data file is missing or half written: fsync the temporary file, rename it over
/// the target (keeping the target's spelling), fsync the target's folder. Afterwards
/// the temporary file no longer exists. It stands for delete_files of the target and
/// rename_file of the temporary file onto its name, and fails as they would, before
/// anything changes: a target that is missing (or a folder) is "File not found", one
/// that is read-only "Path/File access error", either file open "File already open".
void replace_file(std::string_view temporary_dos_name, std::string_view target_dos_name);

/// A check that replace_file makes last before it changes anything, and that throws to
/// stop it (nullptr: none). The installation lock sets it, so that a run whose lock file
/// went from under it puts no data file in place; the record layer knows nothing of
/// installations.
void set_replacement_check(void (*check)());
