#pragma once
// A registered tray icon as the application sees it: its setters run on the UI thread (a
// caller elsewhere posts and waits) and act on the native tray of the facility.
#include <memory>
#include <string>

#include "platform/gtk/tray_facility.hpp"
#include "platform/gtk/ui_thread.hpp"

namespace kwenlo::gtk {

class GtkTrayIcon final : public shell::TrayIcon {
 public:
  GtkTrayIcon(std::string id, UiThread& ui, std::unique_ptr<NativeTray> native)
      : id_(std::move(id)), ui_(ui), native_(std::move(native)) {}

  const std::string& id() const override { return id_; }
  Result<void> tray_set_tooltip(const std::string& tooltip) override {
    return ui_.call<void>([this, &tooltip] { return native_->set_tooltip(tooltip); });
  }
  Result<void> tray_set_menu(shell::Menu menu) override {
    return ui_.call<void>([this, &menu] { return native_->set_menu(menu); });
  }

  NativeTray& native() { return *native_; }  // UI thread only

 private:
  std::string id_;
  UiThread& ui_;
  std::unique_ptr<NativeTray> native_;
};

}  // namespace kwenlo::gtk
