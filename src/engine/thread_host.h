// What a script thread needs from the engine around it: the variable store its values read and
// write, the bank its scripts come from, the text-output job, the built-in commands, read points
// and snapshots, and script warnings. The script core implements it (tests use a fake); a thread
// keeps its host for its whole life, so the host must outlive its threads.
#pragma once

#include <cstdint>
#include <string>

class gMemory;
class ReadCheck;
class ScriptBank;
class Thread;

// Non-fatal messages about a file or label a script names; the script continues. Each text holds
// one "%s" for the name. The codes are a list of their own and only share numbers with TError's.
enum ScriptWarningCode : int32_t {
  WarnFileGoto = 0x1000,
  WarnFileCall = 0x1001,
  WarnSprImage = 0x1002,
  WarnMenuIconDef = 0x1003,
  WarnImageSpec = 0x1004,
  WarnMenuImage = 0x1005,
  WarnImageOpen = 0x1006,
  WarnSePlay = 0x1007,
  WarnVoice = 0x1008,
  WarnBgmPlay = 0x1009,
  WarnMediaPlay = 0x100a,
  WarnActVoice = 0x100b,
  WarnSGoto = 0x100c,
  WarnSCall = 0x100d,
  // A number a script gives as an index (a thread, a slot, a button...) outside its range; the
  // command is ignored. The name is the command and the number ("0x1703: 300").
  WarnOutOfRange = 0x100e,
};

class ThreadHost {
 public:
  ThreadHost() = default;
  ThreadHost(const ThreadHost&) = delete;
  ThreadHost& operator=(const ThreadHost&) = delete;
  virtual ~ThreadHost();

  // The variable store that the thread's variable values read and write.
  virtual gMemory* GetMemory() = 0;
  // The bank the thread acquires its scripts from and gives them back to.
  virtual ScriptBank* GetScriptBank() = 0;

  // Message text: the text-output job begins with the thread as its owner (it holds the thread
  // until the text is out), the current message frame is shown and the job joins the job list.
  virtual void OutputText(Thread& thread, const std::string& text) = 0;
  // Runs built-in command number. Its arguments are the values on the thread's stack above the
  // begin-command marker (Thread::GetArgCount of them, the last argument on top); the handler
  // takes the ones it reads with Thread::Pop and friends. A number without a command does
  // nothing.
  virtual void RunCommand(Thread& thread, int32_t number) = 0;

  // A read point: number bit of the script's read bits (check may be null).
  virtual void EnterReadPoint(ReadCheck* check, int32_t number) = 0;
  // A snapshot request of kind 0 or 1; true when it was accepted (the thread then yields).
  virtual bool RequestSnapshot(int32_t kind) = 0;
  // The debug-text instruction's string; nothing is done with it by default.
  virtual void DebugText(const std::string& text);
  // A script warning of that code; text is the name it is about.
  virtual void ScriptWarning(int32_t code, const std::string& text) = 0;

  // Asked by the running thread where a command call yields (at its begin marker, and after a
  // plain command): true when what the host would do before the thread's next step changes
  // nothing, so that the thread may go on at once as that step would. plainSince: the host
  // answered true before in this step and only plain work has run since (instructions on stored
  // variables and immediates, begin markers, plain commands). By default the thread yields.
  virtual bool MayContinuePass(const Thread& /*thread*/, bool /*plainSince*/) { return false; }
  // Whether the command RunCommand ran last touched nothing but script variables and the result
  // registers (no job, thread, scene, sound, save or setting); asked once after every command,
  // and the answer is cleared by the asking. By default no command is plain.
  virtual bool TakePlainCommand() { return false; }
};
