// The words of dospath made into what it is to do, without touching a
// disc: which way it converts, whether it lists, and the paths. Like
// winepath, every word that is not an option is one path of its own, and
// each gives one line; a host name with blanks is one word to the shell
// when it is quoted ("dospath '/home/me/My Files'").
#pragma once

#include <string>
#include <vector>

enum class DospathWay {
  kToDos,   // host paths in, DOS paths out (the default, -w)
  kToHost,  // DOS paths in, host paths out (-u)
};

struct DospathArgs {
  DospathWay way = DospathWay::kToDos;
  bool list = false;  // -l: list each directory's DOS names and host names
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;  // as given, host bytes
  std::string error;               // empty when the words are good
};

// words: the program's words without its name. Options come before the
// paths or among them; "--" ends them, so that a path may begin with "-".
// Single letters may be joined ("-ul").
DospathArgs parse_dospath_args(const std::vector<std::string>& words);
