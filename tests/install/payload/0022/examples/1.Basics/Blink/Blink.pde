void setup(){}
