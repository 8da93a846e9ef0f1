// scriptasm: assembles script and variable-map sources, and disassembles compiled scripts and
// variable maps back into source text.
//
//   scriptasm assemble    script|map INPUT OUTPUT
//   scriptasm disassemble script|map INPUT OUTPUT     (OUTPUT "-" writes to standard output)
#include <cstdio>
#include <string>
#include <string_view>

#include "scriptasm.h"

namespace {

// The exit status is 2 for a wrong command line and 1 for work that failed.
int Usage() {
  std::fprintf(stderr,
               "usage: scriptasm assemble script|map INPUT OUTPUT\n"
               "       scriptasm disassemble script|map INPUT OUTPUT   (OUTPUT - is standard output)\n");
  return 2;
}

}  // namespace

// Reads the whole input, converts it in memory and opens the output only after the conversion
// succeeded, so a source with errors leaves an existing output file as it was.
int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  const std::string_view action = argv[1];
  const std::string_view kind = argv[2];
  const std::string input = argv[3];
  const std::string output = argv[4];
  const bool assemble = action == "assemble";
  if ((!assemble && action != "disassemble") || (kind != "script" && kind != "map")) return Usage();
  const bool script = kind == "script";

  std::vector<uint8_t> in;
  std::string error;
  if (!scriptasm::ReadWholeFile(input, in, error)) {
    std::fprintf(stderr, "scriptasm: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> out;
  if (assemble) {
    // The view points into `in` without a copy, so `in` must stay unchanged while the assembler
    // runs.
    const std::string_view source(reinterpret_cast<const char*>(in.data()), in.size());
    scriptasm::AssembleResult r = script ? scriptasm::AssembleScript(source) : scriptasm::AssembleMap(source);
    if (!r.ok()) {
      // Errors that belong to no single line carry no positive number and are printed without one.
      if (r.line > 0) {
        std::fprintf(stderr, "%s:%d: error: %s\n", input.c_str(), r.line, r.message.c_str());
      } else {
        std::fprintf(stderr, "%s: error: %s\n", input.c_str(), r.message.c_str());
      }
      return 1;
    }
    out = std::move(r.bytes);
  } else {
    scriptasm::DisassembleResult r = script ? scriptasm::DisassembleScript(in) : scriptasm::DisassembleMap(in);
    if (!r.ok()) {
      std::fprintf(stderr, "%s: error: %s\n", input.c_str(), r.message.c_str());
      return 1;
    }
    out.assign(r.text.begin(), r.text.end());
    // Only disassembling treats "-" as standard output; assembling to "-" makes a file of that
    // name.
    if (output == "-") {
      // fwrite may only fill the buffer, so the flush is needed to notice a full disk or a closed
      // pipe before reporting success.
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "scriptasm: cannot write to standard output\n");
        return 1;
      }
      return 0;
    }
  }
  if (!scriptasm::WriteFileAtomically(output, out, error)) {
    std::fprintf(stderr, "scriptasm: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
