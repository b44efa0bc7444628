// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

// The windows' controls as tables in twips, and the one builder that makes widgets from them.
namespace layout {

// The maker's web address; the caption shows it in capitals.
inline constexpr char kMakerWebAddress[] = "www.korvath.example";
inline constexpr char kVersion[] = "V1.0";

QString mainCaption();  // "TM60-E 调试软件 WWW.KORVATH.EXAMPLE V1.0"
QString splashTitle();  // "TM60-E温度变送模块调试软件 Korvath V1.0"

inline constexpr int kTwipsPerPixel = 15;
inline constexpr int px(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

// The main window's client area and font.
inline constexpr int kMainWidth = 10440;
inline constexpr int kMainHeight = 8520;
inline constexpr double kMainFontPt = 14.25;
// The splash window's client area.
inline constexpr int kSplashWidth = 12015;
inline constexpr int kSplashHeight = 10680;

// "宋体" first, then the Song-style faces found on Linux desktops.
QStringList songFamilies();
QFont songFont(double pointSize, bool bold = false);

enum class Kind {
    Label,    // QLabel
    Panel,    // QGroupBox with a caption; clips its children like every Qt widget
    Button,   // QPushButton
    TextBox,  // single-line QLineEdit, text centred
    List,     // ListCombo: a QComboBox whose text cannot be typed
    Combo,    // EditCombo: text can be typed, typing never adds an entry
    Shape,    // OvalShape
    Monitor,  // QPlainTextEdit, vertical scroll bar, wrapping
};

enum class Align { Default, Left, Centre, Right };

struct Extra {
    bool bold = false;
    bool hidden = false;
    Align align = Align::Default;
    std::int64_t textBgr = -1;  // text colour as 0xBBGGRR; -1 keeps the style's colour
    bool autoSize = false;      // the label takes the size of its text, keeping its place
};

struct ControlDef {
    const char* name;  // Qt object name
    Kind kind;
    const char* parent;            // nullptr: directly on the window
    int left, top, width, height;  // twips, relative to the parent's top-left corner
    double fontPt;                 // 0: the window's font
    const char* text;              // caption or initial text
    std::vector<const char*> entries;
    const char* tooltip;  // nullptr: none
    Extra extra = {};
};

const std::vector<ControlDef>& mainControls();
const std::vector<ControlDef>& splashControls();

// Makes every control of the table inside window, in table order (a later sibling is drawn
// in front of an earlier one). Parents precede their children in the table.
void buildControls(QWidget* window, const std::vector<ControlDef>& table, double windowFontPt);

// Fixed client size in twips, centred on the window's screen.
void fixSizeAndCentre(QWidget* window, int widthTwips, int heightTwips);

}  // namespace layout

// A filled circle: the auto-send indicator.
class OvalShape final : public QWidget {
    Q_OBJECT
  public:
    explicit OvalShape(QWidget* parent = nullptr);

    // Colours as 0xBBGGRR, the lowest byte red.
    void setFillColor(std::uint32_t bgr);
    std::uint32_t fillColor() const { return fillBgr_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::uint32_t fillBgr_ = 0x404040;
};

// A drop-down list that says when its list is about to drop down, so its entries can be made
// afresh first.
class ListCombo final : public QComboBox {
    Q_OBJECT
  public:
    explicit ListCombo(QWidget* parent = nullptr);
    void showPopup() override;

  signals:
    void popupAboutToShow();
};

// A drop-down box whose text can be typed in. Typed text is never inserted as an entry, and
// text that names no entry leaves no entry chosen (Qt would keep the previous choice).
class EditCombo final : public QComboBox {
    Q_OBJECT
  public:
    explicit EditCombo(QWidget* parent = nullptr);

  private:
    void onTextEdited(const QString& text);
};
