// regsmith.exe's entry point.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "setup/win32/regsmith_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::vector<std::string> args;
  for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);
  regsmith::CRegsmithApp app;
  return app.InitInstance(args);
}
