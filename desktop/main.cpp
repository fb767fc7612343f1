#include "desktop/app/run.h"

int main(int argc, char** argv) { return tallowby::desktop::run(argc, argv); }
