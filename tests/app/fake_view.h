// A scripted VarnoqView: plain members that a test sets and reads, every
// message box recorded with the answers given from a queue.
#pragma once

#include <deque>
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

  std::string PathText() const override { return path; }
  void SetPathText(std::string_view text) override { path.assign(text); }
  std::string DetailsText() const override { return details; }
  void SetDetailsText(std::string_view text) override { details.assign(text); }
  bool StructureOnlySelected() const override { return structure_only; }
  int MsgBox(std::string_view text, int style, std::optional<std::string_view> title) override {
    boxes.push_back({std::string(text), style,
                     title ? std::optional<std::string>(std::string(*title)) : std::nullopt});
    if (answers.empty()) return kMsgResultOk;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Unload() override { ++unloads; }
};

}  // namespace varnoq::app
