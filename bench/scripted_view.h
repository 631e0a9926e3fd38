// The view the benchmarks drive the dialog's routines through: every box
// answered with OK, the last one kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/varnoq_view.h"

namespace varnoq::bench {

// Keeps the dialog's state in plain strings, so a routine reads back what it last wrote, and lets
// a benchmark choose the option beforehand and inspect the boxes afterwards.
class ScriptedView final : public app::VarnoqView {
 public:
  explicit ScriptedView(std::string path) : path_(std::move(path)) {}
  std::string PathText() const override { return path_; }
  void SetPathText(std::string_view text) override { path_.assign(text); }
  std::string DetailsText() const override { return details_; }
  void SetDetailsText(std::string_view text) override { details_.assign(text); }
  void AppendDetailsText(std::string_view piece) override { details_.append(piece); }
  bool StructureOnlySelected() const override { return structure_only; }
  int MsgBox(std::string_view text, int, std::optional<std::string_view>) override {
    last_box.assign(text);
    ++boxes;
    return app::kMsgResultOk;
  }
  void SetBusy(bool) override {}
  void Unload() override {}

  // No method here changes this, so the caller assigns it before the routine asks.
  bool structure_only = false;
  std::string last_box;
  // Nothing here resets the count: a view reused for two runs of one box each ends at 2.
  int boxes = 0;

 private:
  std::string path_;
  std::string details_;
};

}  // namespace varnoq::bench
