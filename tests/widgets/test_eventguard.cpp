// Whatever an event handler throws reaches the standard error display, and
// the program goes on.

#include <QPushButton>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

#include "platform/qt/application.h"
#include "platform/qt/forms.h"
#include "recorder.h"

namespace {

class TThrowingForm : public TForm {
public:
    TThrowingForm() { Bind(&Button1, &QPushButton::clicked, this, &TThrowingForm::Button1Click); }
    void Button1Click()
    {
        ++Clicks;
        throw std::bad_alloc();
    }
    QPushButton Button1{this};
    int Clicks = 0;
    bool FailClose = true;

protected:
    void FormClose(TCloseAction &) override
    {
        if (FailClose)
            throw std::out_of_range("closing");
    }
};

TEST(EventHandlers, AStandardExceptionIsShownAsAnErrorAndTheProgramGoesOn)
{
    TMessageRecorder messages;
    TThrowingForm form;
    form.show();
    const TShownMessage outOfMemory{std::bad_alloc().what(), TApplication::Title(), TMsgIcon::Error, TMsgButtons::Ok};
    form.Button1.click();
    form.Button1.click();
    EXPECT_EQ(form.Clicks, 2);
    EXPECT_EQ(messages.Shown, (std::vector<TShownMessage>{outOfMemory, outOfMemory}));

    // One from the close handler keeps the window open, as the platform's own does.
    messages.Shown.clear();
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(messages.Shown,
              (std::vector<TShownMessage>{{"closing", TApplication::Title(), TMsgIcon::Error, TMsgButtons::Ok}}));
    form.FailClose = false;
    EXPECT_TRUE(form.close());
}

} // namespace
