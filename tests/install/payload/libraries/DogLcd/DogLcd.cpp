doglcd
