// Additions to the Emscripten runtime for the core.
mergeInto(LibraryManager.library, {
  // fstat of an open file looks at the file itself, not at the name it was
  // opened under (the runtime's own version stats the name): the compile
  // renames its intermediate file into place while it still holds it open,
  // and then checks its size through the descriptor.
  __syscall_fstat64__deps: ['$SYSCALLS', '$FS'],
  __syscall_fstat64: function (fd, buf) {
    var stream = SYSCALLS.getStreamFromFD(fd);
    return SYSCALLS.doStat(
      function () {
        return stream.node.node_ops.getattr(stream.node);
      },
      stream.path,
      buf,
    );
  },
});
