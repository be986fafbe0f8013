// Defines two functions that take nothing and simply return zero.
int WidgetTables_stub() { return 0; }
int Sprocket_stub() { return 0; }
