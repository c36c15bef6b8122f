/*
 * Plans where a run writes and turns down plans in which files collide. Paths are compared through
 * os::identityOf rather than as text, so two spellings of one file count as one. batchOutputs()
 * derives output paths from input paths, filesRead() gathers what the options have the run read,
 * and outputClash() sets two such lists against each other, returning a message or nothing. No
 * state is kept between calls.
 */
#include "cli/outputs.h"

#include <map>

#include "cli/failure.h"

#include "os/file_identity.h"
#include "os/file_routines.h"
#include "os/paths.h"

namespace cli {

namespace {

// "OUT" or, when the two spellings differ, "OUT (as OTHER too)".
std::string named(const std::string& path, const std::string& other) {
  return path == other ? path : path + " (as " + other + " too)";
}

// `path`'s name with `extension` in place of its own (kept before it when `keep`), in
// `folder` (beside `path` when "").
std::string withExtension(const std::string& path, const std::string& extension, const std::string& folder, bool keep) {
  // `extension` comes without its dot, which is added below.
  std::string name = os::splitPath(path).name;
  if (!keep) name = os::splitName(name).stem;
  return os::joinPath(folder.empty() ? os::splitPath(path).folder : folder, name + "." + extension);
}

}  // namespace

std::optional<std::string> outputClash(const std::vector<PlannedOutput>& outputs,
                                       const std::vector<std::string>& inputs) {
  std::map<os::FileIdentity, const std::string*> read;
  // An input listed twice keeps its first spelling. Both maps hold pointers into the arguments, so
  // they must not outlive this call.
  for (const std::string& input : inputs) read.try_emplace(os::identityOf(input), &input);
  std::map<os::FileIdentity, const PlannedOutput*> written;
  for (const PlannedOutput& output : outputs) {
    const os::FileIdentity identity = os::identityOf(output.path);
    // When the identity is already taken, `earlier` is the output that claimed it first, which
    // lets the message name both.
    const auto [earlier, fresh] = written.try_emplace(identity, &output);
    if (!fresh) {
      return earlier->second->what + " and " + output.what + " would both be written to " +
             named(earlier->second->path, output.path);
    }
    const auto input = read.find(identity);
    // An output may land on the input it is made from but on no other; an empty `from` withdraws
    // even that permission.
    if (input != read.end() && (output.from.empty() || os::identityOf(output.from) != identity)) {
      return output.what + " would be written over " + named(*input->second, output.path) + ", which this run reads";
    }
  }
  return std::nullopt;
}

std::vector<PlannedOutput> batchOutputs(const std::vector<std::string>& inputs, const std::string& extension,
                                        const std::string& folder) {
  std::vector<PlannedOutput> outputs;
  std::map<os::FileIdentity, std::vector<std::size_t>> byFile;
  for (const std::string& input : inputs) {
    // One output is pushed for each input, so an index into `outputs` is also its input's index,
    // which the second pass relies on.
    outputs.push_back({withExtension(input, extension, folder, false), input, input});
    byFile[os::identityOf(outputs.back().path)].push_back(outputs.size() - 1);
  }
  for (const auto& [identity, sharing] : byFile) {
    if (sharing.size() < 2) continue;
    for (const std::size_t n : sharing) {
      // With A.png and A.bmp converted to png, both start as A.png: the first is its own output
      // and stays, the second moves to A.bmp.png.
      if (os::identityOf(inputs[n]) == identity) continue;  // converted onto itself
      outputs[n].path = withExtension(inputs[n], extension, folder, true);
    }
  }
  return outputs;
}

std::vector<std::string> filesRead(const Options& options) {
  std::vector<std::string> files = options.files;
  const bool single = options.mode == Mode::Convert || options.mode == Mode::Thumbnail || options.mode == Mode::Repair;
  if ((single || options.mode == Mode::Join) && !files.empty()) {
    // A single conversion's OUTPUT, --join's OUTPUT: written, not read.
    files.erase(single ? files.end() - 1 : files.begin());
  }
  // The sheet counts as a file read only under --replace.
  if (options.mode == Mode::Replace && !options.sheet.empty()) files.push_back(options.sheet);
  for (const std::string* also :
       {&options.mask, &options.header, &options.paletteChoice.paletteFile, &options.paletteChoice.dacFile}) {
    if (!also->empty()) files.push_back(*also);
  }
  return files;
}

std::optional<std::string> missingFolderOf(const std::string& output) {
  const std::string folder = os::splitPath(output).folder;
  if (folder.empty() || os::FolderExists(folder)) return std::nullopt;
  // The folder comes with its separator, so "out/" is cut to "out"; a lone "/" stays, as cutting
  // it would leave an empty name.
  return folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
}

void makeOutputFolder(const std::string& folder) {
  // The folder, or one on the way to it, that is a file.
  for (std::string part = folder; !part.empty();) {
    // The walk goes upwards: for "out/png" it tests "out/png", then "out", whose empty parent ends
    // the loop.
    if (os::FileExists(part)) throw Failure{part, "is a file, not a folder: -d names the folder to write into"};
    std::string parent = os::splitPath(part).folder;
    while (parent.size() > 1 && (parent.back() == '/' || parent.back() == '\\')) parent.pop_back();
    if (parent == part || parent.size() == 1) break;
    part = parent;
  }
  try {
    os::MakeFolders(folder);
  } catch (const std::exception&) {
    Failure failure = failureAbout(folder);
    failure.message = "cannot make the folder: " + failure.message;
    throw failure;
  }
}

}  // namespace cli
