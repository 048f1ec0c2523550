// platform/components/forms.h — the window framework's pieces the main form is made of: the form
// itself and the hidden memo controls that carry text lines.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.h"

enum TBorderStyle { bsNone, bsSingle, bsSizeable };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

// A text carrier: its lines, exactly as stored.
class TMemo {
 public:
  std::string Name;
  std::vector<std::string> Lines;
  bool Visible = false, Enabled = false, WordWrap = false, WantReturns = false;
};

// Splits stored text into lines at CR LF or LF; a final line break ends the last line.
std::vector<std::string> SplitLines(const std::string& text);

class TForm {
 public:
  virtual ~TForm() = default;
  std::string Caption;
  TBorderStyle BorderStyle = bsNone;
  int ClientWidth = 640, ClientHeight = 480;
  TWindowState WindowState = wsNormal;
  platform::IconImage Icon;
  bool Visible = true;
};
