#pragma once
// The faces the forms were designed with are Windows' own. Where they are
// missing, each is stood in for by the nearest Gothic face installed, the same
// one in every locale.

#include <QString>

// Call once the application object exists, before any form is built.
void StandInForDesignedFaces();

// The family a control asks for in place of `family`: the face the program
// carries where Windows stands in for a designed face with one of its own
// that is not it (Wine's fixed-width stand-in); otherwise `family` itself.
QString DrawnFamily(const QString &family);
