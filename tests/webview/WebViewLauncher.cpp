// Hands the command line to the suite's entry point and returns its exit status.
extern "C" int drumvaneRunWebViewTests (int argc, char** argv);

int main (int argc, char** argv)
{
    return drumvaneRunWebViewTests (argc, argv);
}
