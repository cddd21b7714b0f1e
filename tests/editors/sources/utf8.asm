; a label defined twice, then a name after UTF-8 text that no label has
a:      CITE 1
a:      CITE 2
        CITE "é" + nowhere
