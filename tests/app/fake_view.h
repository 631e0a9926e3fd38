// A scripted VarnoqView: plain members that a test sets and reads, every
// message box recorded with the answers given from a queue.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/varnoq_view.h"

namespace varnoq::app {

struct ShownBox {
  std::string text;
  int style = 0;
  std::optional<std::string> title;
  bool busy = false;  // the busy pointer was showing while the box waited
};

class FakeView : public VarnoqView {
 public:
  std::string path;
  std::string details;
  bool structure_only = true;
  std::vector<ShownBox> boxes;
  // Buttons to press, in order; once empty every box is answered OK.
  std::deque<int> answers;
  int unloads = 0;
  bool busy = false;
  // Whether the busy pointer showed each time the read-out box was written.
  std::vector<bool> busy_at_details;

  std::string PathText() const override { return path; }
  void SetPathText(std::string_view text) override { path.assign(text); }
  std::string DetailsText() const override { return details; }
  void SetDetailsText(std::string_view text) override {
    details.assign(text);
    busy_at_details.push_back(busy);
  }
  void AppendDetailsText(std::string_view piece) override {
    details.append(piece);
    busy_at_details.push_back(busy);
  }
  bool StructureOnlySelected() const override { return structure_only; }
  int MsgBox(std::string_view text, int style, std::optional<std::string_view> title) override {
    boxes.push_back({std::string(text), style,
                     title ? std::optional<std::string>(std::string(*title)) : std::nullopt, busy});
    if (on_box) on_box();
    if (answers.empty()) return kMsgResultOk;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void SetBusy(bool value) override { busy = value; }
  void Unload() override { ++unloads; }
  // Runs as each box shows, before it is answered.
  std::function<void()> on_box;
};

}  // namespace varnoq::app
