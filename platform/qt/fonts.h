#pragma once
// The faces the forms were designed with are Windows' own. Where they are
// missing, each is stood in for by the nearest Gothic face installed, the same
// one in every locale.

// Call once the application object exists, before any form is built.
void StandInForDesignedFaces();
