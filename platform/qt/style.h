#pragma once
// The look the forms were designed with: the classic 3-D style, with bold
// texts as bold on a scaled screen as on an unscaled one.

class QStyle;

// A new style of that look, for the application to own.
QStyle *CreateClassicStyle();
