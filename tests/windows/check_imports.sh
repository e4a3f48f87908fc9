#!/usr/bin/env bash
# Fails when a Windows executable imports a DLL that is not part of Windows
# itself (a MinGW runtime such as libstdc++-6.dll, libgcc_s_seh-1.dll or
# libwinpthread-1.dll would have to be shipped beside it).
set -euo pipefail
exe="$1"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"

system_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll
  comdlg32.dll comctl32.dll gdiplus.dll version.dll dwmapi.dll uxtheme.dll oleacc.dll msimg32.dll
  shcore.dll shlwapi.dll msvcrt.dll ucrtbase.dll ntdll.dll imm32.dll ws2_32.dll bcrypt.dll "

imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
if [ -z "$imports" ]; then
  echo "no imports found in $exe" >&2
  exit 1
fi
status=0
for dll in $imports; do
  case "$dll" in
    api-ms-win-*) continue ;;
  esac
  if [[ "$system_dlls" != *" $dll "* ]]; then
    echo "imports a DLL that is not part of Windows: $dll" >&2
    status=1
  fi
done
echo "imports:" $imports
exit $status
