// One output, one file: the files a run of pxgconv writes, checked against each other and
// against the files it reads before it writes any. Every command that writes files goes
// through here (a conversion with its mask, a batch, a bank's extraction, --replace,
// --join), so that no spelling ("./OUT.pxg", a symbolic link, a hard link, another
// letter case on Windows) lets two outputs land in one file, or an output replace a file
// the same run still reads. A file converted onto itself (an output that is its own
// input, as in `pxgconv -f -t pxg *.pxg`) is allowed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

struct PlannedOutput {
  std::string path;
  std::string what;  // what is written there, for messages: "BUBBLE.ICN", "its mask (--write-mask)"
  std::string from;  // the input it is made from, which it may replace; "" for none
};

// Why the run cannot write `outputs` while it reads `inputs`: two outputs are one file
// ("A and B would both be written to OUT"), or an output is an input other than its own
// ("A would be written over IN, which this run reads"); nothing when each output has a
// file of its own. A path spelled otherwise than the other one is named too.
std::optional<std::string> outputClash(const std::vector<PlannedOutput>& outputs,
                                       const std::vector<std::string>& inputs);

// The batch's outputs for `inputs`: each input's name with `extension` in place of its
// own, in `folder` (beside the input when ""). Where several inputs would be written to
// one file, each of them that is not converted onto itself keeps its own extension
// before the new one (BUBBLE.ICN and BUBBLE.MSK give BUBBLE.ICN.png and BUBBLE.MSK.png).
std::vector<PlannedOutput> batchOutputs(const std::vector<std::string>& inputs, const std::string& extension,
                                        const std::string& folder);

// Every file the command line has the run read: its inputs (all of -t's files, a single
// conversion's INPUT, a bank, the PICTURE files of --replace and --join), --mask,
// --header and the palette files.
std::vector<std::string> filesRead(const Options& options);

// The folder `output` is to be written in, when it does not exist ("out" for
// "out/a.png"); nothing when it does.
std::optional<std::string> missingFolderOf(const std::string& output);

// Makes the folder -d names (and any missing folder on the way); raises a Failure about it
// when it cannot be made, saying so where a file has its name.
void makeOutputFolder(const std::string& folder);

}  // namespace cli
