// A library in app.so's place that lacks the entry symbol.
extern "C" __attribute__((visibility("default"))) int corvane_app_version()
{
    return 1;
}
