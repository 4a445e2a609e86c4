// VTInfoHelper's command line: "--info" or "--help" (the last one wins), "--showknoboption",
// "--helpid" N; "--helpname" and "--host" are accepted and ignored.
#pragma once

enum class EHelperMode
{
    None,
    Info,
    Help,
};

struct VTHelperOptions
{
    EHelperMode mode = EHelperMode::None;
    int helpId = 100;
    bool bShowKnobOption = false;
};

// The first option may also be written with one dash ("-info"), later ones need two. Options not in
// the table and options without their argument are skipped (the parser says so on standard error).
// Starts the parser afresh, so it may be called again in one process; argv may be reordered.
VTHelperOptions VTParseHelperOptions(int argc, char** argv);

// The decimal number that begins the text (after white space, with a sign), as atoi reads it; 0 when
// there is none or when it lies outside the range of int.
int VTParseHelpId(const char* pszText);
