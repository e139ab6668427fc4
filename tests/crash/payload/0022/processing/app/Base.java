package processing.app;
public class Base { /* the editor's start, as the crash test installs it */ }
