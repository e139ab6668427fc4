// this file is still used!
