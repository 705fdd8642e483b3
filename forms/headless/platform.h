#pragma once
// The headless peer needs no platform header: the form library's own types are all it uses.
