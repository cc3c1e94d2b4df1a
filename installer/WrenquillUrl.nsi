; Windows installer of the two companion programs: puts WrenquillUrl.exe and mishapmail.exe into
; the main application's directory (both read and write their data beside themselves), registers
; WrenquillUrl.exe as the handler of "wrenquill://" links and writes an uninstaller that removes
; exactly what was added, never the main application's own files.
;
; Built on the host by makensis with these definitions:
;   TARGET    x86-unicode or amd64-unicode
;   BIN_DIR   folder holding the built WrenquillUrl.exe and mishapmail.exe
;   OUT_FILE  path of the installer to write
;   OUT_NAME  its file name
;   ICON_FILE the program's icon, shown by the installer and the uninstaller
;   PRODUCT_NSH  the product's version and names (build/<preset>/installer/product.nsh)
;   SIGN_FILE  optional: a command that signs the file it is given (installer/sign-file); the
;              uninstaller is signed with it before it is packed into the installer
;
; Command line (besides NSIS's own /S for silent and /D=folder, which must come last):
;   /AllUsers     register the link scheme for every user of the machine (administrator rights)
;   /CurrentUser  register it for the current user only (the default)
;
; What it did is shown in its details and written to WrenquillUrl-setup.log in the folder. An
; all-users installation also tells there and on its finish page when the users of the machine may
; not write the main application's plugins folder (the links then fail); it changes no permissions.

Target ${TARGET}
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"
!include "${PRODUCT_NSH}"

!ifdef SIGN_FILE
  !uninstfinalize '"${SIGN_FILE}" "%1"'
!endif

!define PRODUCT_NAME "Wrenquill link handler"
!define MAIN_EXE "Wrenquill.exe"
!define HANDLER_EXE "WrenquillUrl.exe"
!define MAILER_EXE "mishapmail.exe"
!define LANGUAGE_FILE "WrenquillUrl.lng"
!define UNINSTALLER_EXE "WrenquillUrl-uninstall.exe"
!define SETUP_LOG "WrenquillUrl-setup.log"
!define SCHEME_KEY "Software\Classes\wrenquill"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\WrenquillUrl"
!define APP_PATHS_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\${MAIN_EXE}"
; Exit code of a run that needs administrator rights it does not have (ERROR_ELEVATION_REQUIRED).
!define EXIT_NEEDS_ADMIN 740
; Exit code of a silent run that was given no folder and found no main application.
!define EXIT_NO_FOLDER 2

Name "${PRODUCT_NAME}"
BrandingText "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_ABORTWARNING

!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the folder of the installed ${MAIN_EXE}. The link handler \
works on the main application's files in that folder."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE confirm_folder_without_main_application
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; What was installed and, for all users, whether they may write the plugins folder.
Var finish_text
!define MUI_FINISHPAGE_TEXT "$finish_text"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The installer's own version information (its file properties).
VIProductVersion "${PRODUCT_VERSION_QUAD}"
VIFileVersion "${PRODUCT_VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT_FAMILY}"
VIAddVersionKey "ProductVersion" "${PRODUCT_VERSION}"
VIAddVersionKey "FileVersion" "${PRODUCT_VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} setup"
VIAddVersionKey "CompanyName" "${PRODUCT_PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PRODUCT_COPYRIGHT}"
VIAddVersionKey "OriginalFilename" "${OUT_NAME}"

Var all_users
Var setup_log

; The registration's command line: the program's full path and the link, each quoted, so that the
; link is the program's only argument whatever blanks or quotes it contains.
!define HANDLER_COMMAND '"$INSTDIR\${HANDLER_EXE}" "%1"'

; $0 = the folder of an installed main application, or "" when none is found.
!macro FIND_MAIN_APPLICATION
  StrCpy $0 ""
  ; A registered application path, per user first.
  ReadRegStr $1 HKCU "${APP_PATHS_KEY}" ""
  ${If} $1 == ""
    ReadRegStr $1 HKLM "${APP_PATHS_KEY}" ""
  ${EndIf}
  ${If} $1 != ""
    ExpandEnvStrings $1 $1
    ; The path may be written with quotes around it.
    StrCpy $2 $1 1
    ${If} $2 == '"'
      StrCpy $1 $1 "" 1
      StrCpy $1 $1 -1
    ${EndIf}
    ${GetParent} $1 $1
    ${If} ${FileExists} "$1\${MAIN_EXE}"
      StrCpy $0 $1
    ${EndIf}
  ${EndIf}
  ; The installer started from the main application's folder.
  ${If} $0 == ""
  ${AndIf} ${FileExists} "$EXEDIR\${MAIN_EXE}"
    StrCpy $0 $EXEDIR
  ${EndIf}
  ; The usual installation folders.
  ${If} $0 == ""
    SetShellVarContext current
    ${If} ${FileExists} "$LOCALAPPDATA\Programs\Wrenquill\${MAIN_EXE}"
      StrCpy $0 "$LOCALAPPDATA\Programs\Wrenquill"
    ${ElseIf} ${FileExists} "$PROGRAMFILES32\Wrenquill\${MAIN_EXE}"
      StrCpy $0 "$PROGRAMFILES32\Wrenquill"
    ${ElseIf} ${FileExists} "$PROGRAMFILES64\Wrenquill\${MAIN_EXE}"
      StrCpy $0 "$PROGRAMFILES64\Wrenquill"
    ${EndIf}
  ${EndIf}
!macroend

; Sets the registry root (SHCTX) and the shell folders for the chosen kind of installation.
!macro SELECT_CONTEXT
  ${If} $all_users == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

!macro QUIT_NEEDS_ADMIN what
  UserInfo::GetAccountType
  Pop $1
  ${If} $1 != "Admin"
    MessageBox MB_ICONSTOP|MB_OK "${what} for all users needs administrator rights: \
start this program as administrator." /SD IDOK
    SetErrorLevel ${EXIT_NEEDS_ADMIN}
    Quit
  ${EndIf}
!macroend

Function .onInit
  StrCpy $all_users 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $all_users 1
    !insertmacro QUIT_NEEDS_ADMIN "Installing"
  ${EndIf}

  ; /D= has already set $INSTDIR; otherwise the main application's folder is the default.
  ${If} $INSTDIR == ""
    !insertmacro FIND_MAIN_APPLICATION
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${ElseIf} ${Silent}
      ; Guessing a folder would put the programs where none of their data is: a silent run
      ; without a main application must name the folder.
      SetErrorLevel ${EXIT_NO_FOLDER}
      Quit
    ${ElseIf} $all_users == 1
      ${If} ${RunningX64}
      ${AndIf} "${TARGET}" == "amd64-unicode"
        StrCpy $INSTDIR "$PROGRAMFILES64\Wrenquill"
      ${Else}
        StrCpy $INSTDIR "$PROGRAMFILES\Wrenquill"
      ${EndIf}
    ${Else}
      SetShellVarContext current
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Wrenquill"
    ${EndIf}
  ${EndIf}
  !insertmacro SELECT_CONTEXT
FunctionEnd

; One line in the installer's details and in its log file.
!macro LOG text
  DetailPrint "${text}"
  FileWrite $setup_log "${text}$\r$\n"
!macroend

; $R0 = 1 when the SID at $R8 is the well-known one of the given type.
!macro GRANTED_TO sid_type
  System::Call 'advapi32::IsWellKnownSid(p R8, i ${sid_type}) i .R4'
  ${If} $R4 != 0
    StrCpy $R0 1
  ${EndIf}
!macroend

; $R0 = 1 when the access list of the folder in $R1 lets a group that every user belongs to
; (Everyone, INTERACTIVE, Authenticated Users, Users) create files in it, 0 when it does not, ""
; when it could not be read. Deny entries are not weighed: only a missing grant is reported.
Function users_may_create_files
  StrCpy $R0 ""
  ; SE_FILE_OBJECT, DACL_SECURITY_INFORMATION
  System::Call 'advapi32::GetNamedSecurityInfoW(w R1, i 1, i 4, p 0, p 0, *p .R2, p 0, *p .R3) i .R4'
  ${If} $R4 != 0
    Return
  ${EndIf}
  StrCpy $R0 1
  ${If} $R2 != 0  ; without an access list everyone may do everything
    StrCpy $R0 0
    System::Call '*$R2(&i1, &i1, &i2, &i2 .R5)'  ; the entries' count
    StrCpy $R6 0
    ${DoWhile} $R6 < $R5
      System::Call 'advapi32::GetAce(p R2, i R6, *p .R7) i .R4'
      ${If} $R4 != 0
        System::Call '*$R7(&i1 .R8, &i1 .R9, &i2, i .R4)'  ; type, flags, size, mask
        IntOp $R9 $R9 & 8           ; INHERIT_ONLY_ACE: not for the folder itself
        IntOp $R4 $R4 & 0x50000002  ; GENERIC_ALL, GENERIC_WRITE, FILE_ADD_FILE
        ${If} $R8 == 0              ; ACCESS_ALLOWED_ACE_TYPE
        ${AndIf} $R9 == 0
        ${AndIf} $R4 != 0
          IntOp $R8 $R7 + 8         ; the SID
          !insertmacro GRANTED_TO 1   ; WinWorldSid
          !insertmacro GRANTED_TO 11  ; WinInteractiveSid
          !insertmacro GRANTED_TO 17  ; WinAuthenticatedUserSid
          !insertmacro GRANTED_TO 27  ; WinBuiltinUsersSid
        ${EndIf}
      ${EndIf}
      IntOp $R6 $R6 + 1
    ${Loop}
  ${EndIf}
  System::Call 'kernel32::LocalFree(p R3)'
FunctionEnd

; The links write the main application's stores in its plugins folder, as the user who clicks
; them: an all-users installation (under Program Files, say) whose users may not write there makes
; every link fail. The installer only says so; the permissions are the administrator's choice.
Function check_plugins_folder
  StrCpy $R1 "$INSTDIR\plugins"
  ${IfNot} ${FileExists} "$R1\*.*"
    Return
  ${EndIf}
  Call users_may_create_files
  ${If} $R0 == 0
    StrCpy $finish_text "$finish_text$\r$\n$\r$\nThe users of this computer may not write to $R1. \
Links that change expansions, quick actions or settings will fail for them until they may."
    !insertmacro LOG "The users of this computer may not write to $R1: links that change data will fail for them."
  ${ElseIf} $R0 == ""
    !insertmacro LOG "The permissions of $R1 could not be read."
  ${EndIf}
FunctionEnd

Function confirm_folder_without_main_application
  ${IfNot} ${FileExists} "$INSTDIR\${MAIN_EXE}"
    MessageBox MB_ICONQUESTION|MB_YESNO "${MAIN_EXE} is not in this folder. Install here anyway?" \
      /SD IDYES IDYES +2
    Abort
  ${EndIf}
FunctionEnd

Section "Install" install_section
  !insertmacro SELECT_CONTEXT
  SetOutPath "$INSTDIR"
  ; The registered paths are compared on removal: write them in their full, long form.
  GetFullPathName $INSTDIR "$INSTDIR"
  SetOverwrite on
  File "${BIN_DIR}/${HANDLER_EXE}"
  File "${BIN_DIR}/${LANGUAGE_FILE}"
  File "${BIN_DIR}/${MAILER_EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_EXE}"
  FileOpen $setup_log "$INSTDIR\${SETUP_LOG}" w
  StrCpy $finish_text "${PRODUCT_NAME} has been installed in $INSTDIR."

  ClearErrors
  WriteRegStr SHCTX "${SCHEME_KEY}" "" "URL:Wrenquill Protocol"
  WriteRegStr SHCTX "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr SHCTX "${SCHEME_KEY}\DefaultIcon" "" "$INSTDIR\${HANDLER_EXE},-107"
  WriteRegStr SHCTX "${SCHEME_KEY}\shell\open\command" "" '${HANDLER_COMMAND}'

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${HANDLER_EXE},-107"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT_PUBLISHER}"
  ; In KiB: the two programs as packed into the installer.
  SectionGetSize ${install_section} $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_EXE}"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_EXE}" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${Errors}
    !insertmacro LOG "The link scheme could not be registered."
    FileClose $setup_log
    SetErrorLevel 1
    Abort
  ${EndIf}
  ${If} $all_users == 1
    !insertmacro LOG "Registered wrenquill:// links for all users."
    Call check_plugins_folder
  ${Else}
    !insertmacro LOG "Registered wrenquill:// links for the current user."
  ${EndIf}
  FileClose $setup_log
SectionEnd

; Removes the registration and the entry in the list of installed programs from the current
; registry root, but only those that belong to this folder: another installation's stay.
!macro REMOVE_OWN_REGISTRATION
  ReadRegStr $0 SHCTX "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '${HANDLER_COMMAND}'
    DeleteRegKey SHCTX "${SCHEME_KEY}"
  ${EndIf}
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${EndIf}
!macroend

; Settings and Programs and Features start the uninstaller without administrator rights. Without
; them, a run that is not silent starts itself once more through the consent prompt ("runas") with
; /Elevated, waits for that run to do the work and ends; a silent run, a run already started that
; way, or one whose consent was refused stops with the message and exit code 740.
!macro ELEVATE_OR_QUIT what
  UserInfo::GetAccountType
  Pop $1
  ${If} $1 != "Admin"
  ${AndIfNot} ${Silent}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/Elevated" $R1
    ${If} ${Errors}
      ClearErrors
      ExecShellWait "runas" "$EXEPATH" '/Elevated _?=$INSTDIR'
      ${IfNot} ${Errors}
        Quit
      ${EndIf}
    ${EndIf}
  ${EndIf}
  !insertmacro QUIT_NEEDS_ADMIN "${what}"
!macroend

Function un.onInit
  ; A machine-wide registration of this folder can only be removed with administrator rights.
  ReadRegStr $0 HKLM "${SCHEME_KEY}\shell\open\command" ""
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == '${HANDLER_COMMAND}'
  ${OrIf} $1 == $INSTDIR
    !insertmacro ELEVATE_OR_QUIT "Removing an installation"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro REMOVE_OWN_REGISTRATION
  SetShellVarContext all
  !insertmacro REMOVE_OWN_REGISTRATION

  ; Only the files this installer put there: the databases, markers and logs of the main
  ; application stay, and so does the folder unless it is empty now. The uninstaller goes last:
  ; it runs from a copy that returns at once, so its disappearance is what tells a script or a
  ; deployment tool that the removal is complete.
  Delete "$INSTDIR\${HANDLER_EXE}"
  Delete "$INSTDIR\${LANGUAGE_FILE}"
  Delete "$INSTDIR\${MAILER_EXE}"
  Delete "$INSTDIR\${SETUP_LOG}"
  Delete "$INSTDIR\${UNINSTALLER_EXE}"
  RMDir "$INSTDIR"
SectionEnd
