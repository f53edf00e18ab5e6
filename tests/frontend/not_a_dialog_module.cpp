// A module that loads but offers no run dialog: the loader must refuse it.
extern "C" int zor76_something_else() { return 0; }
