// A 30-wide column with the delete button of each row.
ButtonColumn {
    buttonName: "deleteButton"
    iconName: "delete"
}
