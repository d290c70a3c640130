// zarnex-cli's steering lines from standard input: any text through the command parser,
// the schedule fields of an add or modify onto a task, and the task as the box would get
// it and as the CLI prints it. A refused line says why; an accepted task keeps its text
// fields terminated within their size, and nothing reads past the line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Net/RecordProtocol.h"
#include "cli/CliSteering.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

template <std::size_t N>
bool Terminated(const std::array<char, N>& field) {
  return std::memchr(field.data(), 0, N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const cli::ParsedCommand parsed = cli::ParseSteeringCommand(line);
  if (!parsed.command) return 0;
  const cli::SteeringCommand& c = *parsed.command;
  Require(parsed.error.empty());
  using Kind = cli::SteeringCommand::Kind;
  if (c.kind == Kind::Source) Require(c.letter != 0);
  if (c.kind != Kind::ScheduleAdd && c.kind != Kind::ScheduleModify) return 0;

  RecordEntry task;
  const std::string error = cli::ApplyTaskFields(c.task, task);
  if (!error.empty()) return 0;
  Require(Terminated(task.start_time) && Terminated(task.end_time) && Terminated(task.record_file));

  // As it goes to the box and comes back in a block, and as the CLI prints that block.
  RecordDataBlock block;
  block.schedules.task_num = 1;
  block.schedules.tasks[0] = task;
  for (const std::string& printed : cli::ScheduleLines(block)) {
    for (char ch : printed) Require(ch >= ' ' && ch <= '~');
  }
  return 0;
}
