// The file-system services the program uses: a test whether a file exists,
// which finds only an ordinary file at that exact path (a folder or a device
// of that name is not found; a link counts as what it points to), the
// deletion of a file, and where the program folder is.
#pragma once

#include <string>

namespace varnoq::app {

// True if `path` is an ordinary file. Throws Error 75 if the test itself
// fails (a name too long, a folder on the way that cannot be searched).
bool OrdinaryFileExists(const std::string& path);
// Deletes the file (a link itself, not what it points to). Throws Error 75
// if it cannot be deleted.
void DeleteFile(const std::string& path);

// Where the program's own files are looked for and NewJet.mdb is written.
struct ProgramPlaces {
  std::string executable_folder;
  bool executable_folder_writable = true;
  std::string data_home{};  // $XDG_DATA_HOME; empty when unset
  std::string home{};       // $HOME; empty when unset
};

// The program folder: the executable's folder when this user may write
// there (a build tree, a copy of one's own). Otherwise (installed for all
// users) the user's data folder for the program, $XDG_DATA_HOME/varnoq or
// ~/.local/share/varnoq, made on first use with a copy of the sample
// txtData from beside the executable. When that cannot be made either, the
// executable's folder, where Import then says why it cannot write.
std::string ChooseProgramFolder(const ProgramPlaces& places);
// The places of this process: the executable's folder as given, whether
// this user may write there, and its environment.
ProgramPlaces ProcessProgramPlaces(const std::string& executable_folder);

}  // namespace varnoq::app
